// The token file in the user's folder, as the real agent writes it: whatever the user has put there,
// the agent neither stalls nor writes anywhere but into the user's own folder.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "agent_process.h"
#include "pipe_client.h"

namespace qor::testing {
namespace {

unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// The names of the files removed from a folder while it was watched.
class RemovalWatch {
 public:
  explicit RemovalWatch(const std::filesystem::path& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, folder.c_str(), IN_DELETE);
  }
  ~RemovalWatch() { ::close(fd_); }

  std::vector<std::string> removed() const {
    std::vector<std::string> names;
    alignas(inotify_event) std::array<char, 4096> buffer{};
    ssize_t got;
    while ((got = ::read(fd_, buffer.data(), buffer.size())) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        if (event->len > 0) names.emplace_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_;
};

TEST(TokenFileTest, ReplacesTheTokenInOneStepAndTightensLooseModes) {
  AgentProcess agent;
  const auto folder = agent.token_file().parent_path();
  std::filesystem::create_directories(folder);
  std::ofstream(agent.token_file()) << "old";
  std::ofstream(folder / "agent.tok.tmp") << "left behind";
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(agent.token_file().c_str(), 0666), 0);
  ASSERT_EQ(::chmod((folder / "agent.tok.tmp").c_str(), 0666), 0);

  const RemovalWatch watch(folder);
  agent.start();
  EXPECT_TRUE(std::regex_match(agent.token(), std::regex("[0-9a-f]{64}")));
  EXPECT_TRUE(PipeClient::connect(agent.pipe_path()).authenticate(agent.token()));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(agent.token_file()), 0600u);
  // The new file was renamed over the old one: a client never finds no token in between.
  EXPECT_EQ(watch.removed(), std::vector<std::string>{});
}

TEST(TokenFileTest, FoldersOnTheWayAreNeverFollowedThroughLinks) {
  for (const char* linked : {".local", ".local/share", ".local/share/com.qor"}) {
    AgentProcess agent;
    const auto decoy = agent.root() / "decoy";
    std::filesystem::create_directories(decoy / "share" / "com.qor");
    const auto link = agent.home() / linked;
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_directory_symlink(decoy, link);

    agent.start();
    const std::string log = agent.output();
    EXPECT_NE(log.find("could not write token for session 1: write token file for session 1: "), std::string::npos)
        << linked << "\n" << log;
    EXPECT_EQ(log.find("token issued"), std::string::npos) << linked;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(decoy, ec)) {
      EXPECT_TRUE(entry.is_directory()) << linked << ": " << entry.path();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << linked;
  }
}

}  // namespace
}  // namespace qor::testing
