/*
 * Tests SessionTableFile reading a JSON session table: listing sessions, naming the console
 * session and mapping a peer to a session by uid. The table object is built once per test, before
 * the file is written, and each call reads whatever the file then holds. A missing file, or a
 * console that is null, absent or not active, is expected to give no console. Unparsable text or a
 * failed read is expected to give an error with a fixed prefix.
 */
#include "qor/platform/linux/session_table_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "temp_dir.h"

namespace qor::platform::linux_impl {
namespace {

// A peer known by its user alone, as the table tells sessions apart.
PeerIdentity peer_of_user(std::uint32_t uid) { return PeerIdentity{.uid = uid, .pid = 0, .session = std::nullopt}; }

// Members are initialized in order: dir_, then path_ inside it, then table_ on that path.
class SessionTableFileTest : public ::testing::Test {
 protected:
  void write(const std::string& text) { std::ofstream(path_) << text; }
  testing::TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "sessions.json";
  SessionTableFile table_{path_};
};

constexpr const char* kTwoSessions = R"({"console": 1, "sessions": [
  {"id": 1, "state": "active", "uid": 1000, "gid": 1000, "home": "/home/ann"},
  {"id": 2, "state": "disconnected", "uid": 1001, "gid": 1001, "home": "/home/bob"}]})";

TEST_F(SessionTableFileTest, ReadsSessionsAndConsole) {
  write(kTwoSessions);
  const auto sessions = table_.list_sessions();
  ASSERT_TRUE(sessions) << sessions.error().chain_text();
  ASSERT_EQ(sessions->size(), 2u);
  EXPECT_EQ((*sessions)[1].id, 2u);
  EXPECT_EQ((*sessions)[1].state, SessionState::disconnected);
  EXPECT_EQ((*sessions)[1].home, "/home/bob");
  EXPECT_EQ(table_.active_console_session(), 1u);
  // uid 1001 is bob's, whose only session is 2; uid 4242 has no session, so the result is empty.
  EXPECT_EQ(table_.session_of_peer(peer_of_user(1001)), 2u);
  EXPECT_FALSE(table_.session_of_peer(peer_of_user(4242)));
}

// The last case names console 2, but session 2 is disconnected, so it too counts as no console.
TEST_F(SessionTableFileTest, NoConsoleWhenTableIsMissingOrSaysSo) {
  const std::string cases[] = {
      "",  // no file at all
      R"({"console": null, "sessions": []})",
      R"({"sessions": [{"id": 1, "state": "active", "uid": 1, "gid": 1, "home": "/"}]})",
      R"({"console": 2, "sessions": [{"id": 2, "state": "disconnected", "uid": 1, "gid": 1, "home": "/"}]})",
  };
  for (const std::string& text : cases) {
    std::filesystem::remove(path_);
    if (!text.empty()) write(text);
    EXPECT_EQ(table_.active_console_session(), std::nullopt) << text;
  }
}

TEST_F(SessionTableFileTest, ATableThatCannotBeReadIsAFailureNotAnEmptyConsole) {
  // One text is truncated and the other gives the console as a string; both must fail rather than
  // read as empty.
  for (const std::string text : {"{\"console\": 1, \"sessions\": [", R"({"console": "1", "sessions": []})"}) {
    write(text);
    const auto console = table_.active_console_session();
    ASSERT_FALSE(console) << text;
    // rfind at position 0 checks that the message starts with this prefix, whatever the parser
    // adds after it.
    EXPECT_EQ(console.error().chain_text().rfind("malformed session table " + path_.string() + ": ", 0), 0u);
    EXPECT_FALSE(table_.list_sessions());
  }

  // Out of file descriptors, as a busy server may be.
  write(kTwoSessions);
  // The soft limit drops to 64 and /dev/null is opened until open fails, so the table's own open
  // fails with EMFILE.
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit low = original;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  const auto console = table_.active_console_session();
  // Descriptors and the limit are restored before asserting, so a failed assertion cannot leave
  // the process starved.
  for (const int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &original);
  ASSERT_FALSE(console);
  EXPECT_EQ(console.error().chain_text(), "cannot read session table " + path_.string() + ": Too many open files");
}

// uid 1000 has a disconnected session 2 and an active session 3; the active one, 3, is expected.
TEST_F(SessionTableFileTest, PrefersTheActiveSessionOfAUser) {
  write(R"({"console": 3, "sessions": [
    {"id": 2, "state": "disconnected", "uid": 1000, "gid": 1000, "home": "/h"},
    {"id": 3, "state": "active", "uid": 1000, "gid": 1000, "home": "/h"}]})");
  EXPECT_EQ(table_.session_of_peer(peer_of_user(1000)), 3u);
}

}  // namespace
}  // namespace qor::platform::linux_impl
