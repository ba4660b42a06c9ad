#include "qor/platform/pipe_endpoint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <asio/local/connect_pair.hpp>
#include <fstream>
#include <gtest/gtest.h>

#include "temp_dir.h"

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
    EXPECT_EQ(info.st_mode & 0777, 0666u);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PipeEndpointTest, RefusesAPathALiveServerOwnsButReplacesAStaleFile) {
  testing::TempDir dir;
  asio::io_context io;
  const auto path = dir.path() / "agent.sock";
  auto first = PipeEndpoint::create_first(io.get_executor(), path);
  ASSERT_TRUE(first);
  const auto second = PipeEndpoint::create_first(io.get_executor(), path);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "Address already in use");

  const auto stale = dir.path() / "stale.sock";
  std::ofstream(stale) << "left behind";
  EXPECT_TRUE(PipeEndpoint::create_first(io.get_executor(), stale));
}

TEST(PipeEndpointTest, ReportsThePeersUid) {
  asio::io_context io;
  asio::local::stream_protocol::socket a(io), b(io);
  asio::local::connect_pair(a, b);
  const auto peer = peer_identity(a);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->uid, ::getuid());
  EXPECT_EQ(peer->pid, static_cast<std::uint32_t>(::getpid()));
}

}  // namespace
}  // namespace qor::platform
