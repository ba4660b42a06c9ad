// The token file written for another user: only root can arrange homes and files of other owners.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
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

// Holds every open of a folder unanswered, as a user's file system that never answers would (a
// FUSE mount whose daemon hangs, say). Closing lets the waiting opens through.
class UnansweredOpens {
 public:
  explicit UnansweredOpens(const std::filesystem::path& folder)
      : fd_(::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY)) {
    if (fd_ >= 0 && ::fanotify_mark(fd_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, folder.c_str()) != 0) {
      ::close(std::exchange(fd_, -1));
    }
  }
  UnansweredOpens(const UnansweredOpens&) = delete;
  UnansweredOpens& operator=(const UnansweredOpens&) = delete;
  ~UnansweredOpens() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool holding() const { return fd_ >= 0; }

 private:
  int fd_;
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

TEST_F(TokenFileAsRootTest, TheFilesBelongToTheSessionUserWhateverWasThereBefore) {
  // The user's folder open to everybody, with a token and a temporary file of root's in it.
  const auto folder = agent_.token_file().parent_path();
  std::filesystem::create_directories(folder);
  for (const auto& path : {agent_.home(), agent_.home() / ".local", agent_.home() / ".local" / "share", folder}) {
    ASSERT_EQ(::chown(path.c_str(), kUser, kGroup), 0);
  }
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  for (const auto& path : {agent_.token_file(), folder / "agent.tok.tmp"}) {
    std::ofstream(path) << "root's";
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  }
  give_session_to_test_user(agent_.home());
  agent_.start();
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

TEST_F(TokenFileAsRootTest, AUserFolderThatNeverAnswersHoldsUpNeitherTheStartNorTheStop) {
  using namespace std::chrono_literals;
  // A stop while the write hangs ends the agent at once.
  for (const int signal : {SIGINT, SIGTERM}) {
    AgentProcess agent;
    const UnansweredOpens hang(agent.home());
    if (!hang.holding()) GTEST_SKIP() << "fanotify permission events are not available here";
    agent.start({.environment = {}, .wait_for_pipe = false});
    // The pipe is claimed before the tokens are written.
    ASSERT_TRUE(eventually([&] { return agent.output().find("1 active session(s)") != std::string::npos; }))
        << agent.output();
    EXPECT_TRUE(std::filesystem::exists(agent.pipe_path()));
    std::this_thread::sleep_for(300ms);  // the writing process waits on the home folder by now
    EXPECT_EQ(agent.stop(signal, 2s), 0) << agent.output();
    EXPECT_NE(agent.output().find("agent_loop: clean exit"), std::string::npos) << agent.output();
  }

  // Left alone, the write is given up after its time limit and the agent serves.
  const UnansweredOpens hang(agent_.home());
  ASSERT_TRUE(hang.holding());
  agent_.start();
  EXPECT_NE(agent_.output().find("could not write token for session 1: write token file for session 1: "
                                 "SHGetKnownFolderPath: did not finish in time, stopped"),
            std::string::npos)
      << agent_.output();
  EXPECT_EQ(PipeClient::connect(agent_.pipe_path()).request({{"method", "ping"}})["error"],
            "unauthorized: must call 'auth' first");
  EXPECT_EQ(agent_.stop(SIGTERM, 2s), 0);
}

}  // namespace
}  // namespace qor::testing
