// The session table decides who may use the agent; run as root, the agent trusts only a table that
// root alone can change.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "qor/platform/linux/session_table_file.h"
#include "temp_dir.h"

namespace qor::platform::linux_impl {
namespace {

TEST(SessionTableTrustTest, AsRootATableOthersCanChangeCountsAsNoSessions) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the check applies to an agent running as root";
  testing::TempDir dir;
  const auto path = dir.path() / "sessions.json";
  std::ofstream(path) << R"({"console": 1, "sessions": [
    {"id": 1, "state": "active", "uid": 0, "gid": 0, "home": "/tmp/elsewhere"}]})";
  std::vector<std::string> warnings;
  const SessionTableFile table(path, [&](const std::string& text) { warnings.push_back(text); });

  struct Case {
    uid_t owner;
    mode_t mode;
    bool trusted;
  };
  const Case cases[] = {{0, 0644, true}, {1000, 0644, false}, {1000, 0600, false}, {0, 0664, false},
                        {0, 0646, false}, {0, 0600, true},    {0, 0444, true}};
  for (const Case& c : cases) {
    ASSERT_EQ(::chown(path.c_str(), c.owner, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    warnings.clear();
    for (int call = 0; call < 3; ++call) {
      const auto sessions = table.list_sessions();
      ASSERT_TRUE(sessions);
      EXPECT_EQ(sessions->size(), c.trusted ? 1u : 0u) << c.owner << " " << std::oct << c.mode;
      const auto console = table.active_console_session();
      ASSERT_TRUE(console);  // a refused table is an empty one, not a failure
      EXPECT_EQ(console->has_value(), c.trusted);
      EXPECT_EQ(table.session_of_peer({.uid = 0, .pid = 0, .session = std::nullopt}).has_value(), c.trusted);
    }
    // Said once for each change, not at every read.
    EXPECT_EQ(warnings.size(), c.trusted ? 0u : 1u) << c.owner << " " << std::oct << c.mode;
    if (!c.trusted && !warnings.empty()) {
      EXPECT_NE(warnings.front().find(path.string()), std::string::npos) << warnings.front();
    }
  }
}

}  // namespace
}  // namespace qor::platform::linux_impl
