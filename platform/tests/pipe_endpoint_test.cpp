/*
 * Checks PipeEndpoint, the local socket server: the mode of its socket file, what it does with
 * whatever already occupies the path, removal of the file when the endpoint is dropped, and
 * reporting of the peer's identity. The program defines its own chmod, which records every path it
 * is given, so one test can check that the endpoint never sets the socket's mode by name. Each
 * test uses a fresh TempDir and io_context.
 */
#include "qor/platform/pipe_endpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "temp_dir.h"

namespace qor::platform {
namespace {

// The paths this test program has changed the mode of by name. The program defines chmod itself,
// which takes the place of the C library's for all code linked into it.
struct ModeChangesByPath {
  // Guards paths, since chmod may be called from any thread.
  std::mutex mutex;
  std::vector<std::string> paths;
};

ModeChangesByPath& mode_changes_by_path() {
  // A function-local static is built on first use, so chmod calls made while other code
  // initializes still find it.
  static ModeChangesByPath changes;
  return changes;
}

}  // namespace
}  // namespace qor::platform

extern "C" int chmod(const char* path, mode_t mode) {
  auto& changes = qor::platform::mode_changes_by_path();
  {
    const std::lock_guard lock(changes.mutex);
    changes.paths.emplace_back(path);
  }
  // Calling chmod here would reach this function again, so the system call is made directly.
  // AT_FDCWD resolves relative paths as chmod does.
  return static_cast<int>(::syscall(SYS_fchmodat, AT_FDCWD, path, mode));
}

namespace qor::platform {
namespace {

TEST(PipeEndpointTest, ServesAnyLocalUserAndRemovesItsFileWhenDropped) {
  testing::TempDir dir;
  asio::io_context io;
  const auto path = dir.path() / "agent.sock";
  {
    auto endpoint = PipeEndpoint::create_first(io.get_executor(), path);
    ASSERT_TRUE(endpoint) << endpoint.error().chain_text();
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // 0666 lets any local user connect.
    EXPECT_EQ(info.st_mode & 0777, 0666u);
  }
  // Leaving the scope destroys the endpoint, which must unlink its socket file.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PipeEndpointTest, RefusesAPathALiveServerOwnsButReplacesAStaleSocket) {
  testing::TempDir dir;
  asio::io_context io;
  const auto path = dir.path() / "agent.sock";
  auto first = PipeEndpoint::create_first(io.get_executor(), path);
  ASSERT_TRUE(first);
  // A second server on a path with a live listener fails with EADDRINUSE instead of taking it
  // over.
  const auto second = PipeEndpoint::create_first(io.get_executor(), path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "Address already in use");

  // A socket whose server is gone.
  const auto stale = dir.path() / "stale.sock";
  {
    // The acceptor binds and then closes, leaving a socket file that nobody listens on.
    asio::local::stream_protocol::acceptor dead(io, asio::local::stream_protocol::endpoint(stale.string()));
  }
  ASSERT_TRUE(std::filesystem::is_socket(stale));
  EXPECT_TRUE(PipeEndpoint::create_first(io.get_executor(), stale));
}

TEST(PipeEndpointTest, LeavesAnythingButAStaleSocketAlone) {
  testing::TempDir dir;
  asio::io_context io;
  std::ofstream(dir.path() / "file") << "someone's data";
  std::filesystem::create_directory(dir.path() / "folder");
  std::filesystem::create_symlink(dir.path() / "file", dir.path() / "link");
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  // Regular files, folders and symlinks, dangling ones included, all fail with EEXIST and stay in
  // place, and a dangling link's target is never created.
  for (const char* name : {"file", "folder", "link", "dangling"}) {
    const auto path = dir.path() / name;
    const auto endpoint = PipeEndpoint::create_first(io.get_executor(), path);
    ASSERT_FALSE(endpoint) << name;
    EXPECT_EQ(endpoint.error().message(), "File exists") << name;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path))) << name;
  }
  std::stringstream content;
  content << std::ifstream(dir.path() / "file").rdbuf();
  EXPECT_EQ(content.str(), "someone's data");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
}

TEST(PipeEndpointTest, TheSocketIsBornWithItsModeWhateverTheUmask) {
  testing::TempDir dir;
  asio::io_context io;
  const auto path = dir.path() / "agent.sock";
  // Cleared, so only chmod calls made during this create_first are seen.
  mode_changes_by_path().paths.clear();
  // A strict umask would strip group and other bits from a file created the plain way, yet the
  // socket must still come out 0666.
  const mode_t previous = ::umask(077);
  const auto endpoint = PipeEndpoint::create_first(io.get_executor(), path);
  ::umask(previous);
  ASSERT_TRUE(endpoint) << endpoint.error().chain_text();
  struct stat info {};
  // lstat does not follow a link at the path, so this reads the socket itself.
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u);
  // Not set afterwards by name: someone could have put a link to another file there meanwhile.
  EXPECT_EQ(mode_changes_by_path().paths, std::vector<std::string>{});
}

TEST(PipeEndpointTest, ReportsThePeersUid) {
  asio::io_context io;
  asio::local::stream_protocol::socket a(io), b(io);
  asio::local::connect_pair(a, b);
  // The pair connects within this process, so the peer is this process itself.
  const auto peer = peer_identity(a);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->uid, ::getuid());
  EXPECT_EQ(peer->pid, static_cast<std::uint32_t>(::getpid()));
}

}  // namespace
}  // namespace qor::platform
