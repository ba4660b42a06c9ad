// The token file written for another user: only root can arrange homes and files of other owners.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "agent_process.h"
#include "pipe_client.h"

namespace qor::testing {
namespace {

// A user and group that exist nowhere in the user database.
constexpr uid_t kUser = 4242;
constexpr gid_t kGroup = 4343;

// Sets this process's supplementary groups, which the agent it starts inherits, until destroyed.
class SupplementaryGroups {
 public:
  explicit SupplementaryGroups(const std::vector<gid_t>& groups) {
    previous_.resize(static_cast<std::size_t>(::getgroups(0, nullptr)));
    ::getgroups(static_cast<int>(previous_.size()), previous_.data());
    EXPECT_EQ(::setgroups(groups.size(), groups.data()), 0);
  }
  ~SupplementaryGroups() { ::setgroups(previous_.size(), previous_.data()); }

 private:
  std::vector<gid_t> previous_;
};

class TokenFileAsRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the agent must act as another user";
  }

  // Session 1 belongs to the test user, whose home is `home`.
  void give_session_to_test_user(const std::filesystem::path& home) {
    agent_.write_session_table(1, "[{\"id\": 1, \"state\": \"active\", \"uid\": " + std::to_string(kUser) +
                                      ", \"gid\": " + std::to_string(kGroup) + ", \"home\": \"" + home.string() +
                                      "\"}]");
  }

  static struct stat info_of(const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info;
  }

  AgentProcess agent_;
};

TEST_F(TokenFileAsRootTest, TheFilesBelongToTheSessionUser) {
  ASSERT_EQ(::chown(agent_.home().c_str(), kUser, kGroup), 0);
  give_session_to_test_user(agent_.home());
  agent_.start();
  const auto folder = agent_.token_file().parent_path();
  for (const auto& path : {agent_.home() / ".local", folder, agent_.token_file()}) {
    const struct stat info = info_of(path);
    EXPECT_EQ(info.st_uid, kUser) << path;
    EXPECT_EQ(info.st_gid, kGroup) << path;
  }
  EXPECT_EQ(info_of(folder).st_mode & 07777, 0700u);
  EXPECT_EQ(info_of(agent_.token_file()).st_mode & 07777, 0600u);
  EXPECT_EQ(agent_.token().size(), 64u);
}

TEST_F(TokenFileAsRootTest, TheAgentsOwnGroupsAreNotTheUsers) {
  // The agent runs with a supplementary group of its own, and the home lies behind a folder that
  // only this group may pass: the user cannot reach it, so neither may the agent acting as the user.
  const gid_t agents_group = 4545;
  const SupplementaryGroups groups_for_the_agent({agents_group});
  const auto gate = agent_.root() / "gate";
  const auto home = gate / "home";
  std::filesystem::create_directories(home);
  ASSERT_EQ(::chown(gate.c_str(), 0, agents_group), 0);
  ASSERT_EQ(::chmod(gate.c_str(), 0710), 0);
  ASSERT_EQ(::chown(home.c_str(), kUser, kGroup), 0);
  give_session_to_test_user(home);
  agent_.start();
  EXPECT_NE(agent_.output().find("could not write token for session 1: write token file for session 1: "
                                 "SHGetKnownFolderPath: "),
            std::string::npos)
      << agent_.output();
  EXPECT_FALSE(std::filesystem::exists(home / ".local"));
}

TEST_F(TokenFileAsRootTest, AFolderOfSomeoneElseIsRefused) {
  ASSERT_EQ(::chown(agent_.home().c_str(), kUser, kGroup), 0);
  const auto folder = agent_.token_file().parent_path();
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chown((agent_.home() / ".local").c_str(), kUser, kGroup), 0);
  ASSERT_EQ(::chown((agent_.home() / ".local" / "share").c_str(), kUser, kGroup), 0);
  // com.qor stays root's, open to everybody.
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  give_session_to_test_user(agent_.home());
  agent_.start();
  EXPECT_NE(agent_.output().find("could not write token for session 1: write token file for session 1: "
                                 "mkdir LOCALAPPDATA\\com.qor: "),
            std::string::npos)
      << agent_.output();
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_EQ(info_of(folder).st_mode & 07777, 0777u);
}

}  // namespace
}  // namespace qor::testing
