/*
 * Runs a line echo server on a Unix socket. run_echo_server removes any stale socket file, binds
 * an acceptor and spawns accept_loop. accept_loop starts one detached echo coroutine per accepted
 * connection. echo reads up to a newline, writes back exactly that line, and erases it from the
 * buffer, so bytes read past the newline wait for the next round.
 */
#include "echo_server.h"

#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/read_until.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace qor::bench {
namespace {

using asio::local::stream_protocol;
// Completion token that hands errors back as the first tuple element instead of throwing, so each
// coroutine can simply return.
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

asio::awaitable<void> echo(stream_protocol::socket socket) {
  std::string buffer;
  while (true) {
    // The dynamic buffer may grow to at most 1 MiB; a longer line fails the read and ends that
    // connection.
    auto [error, length] = co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer, 1 << 20), '\n', kTuple);
    if (error) co_return;
    auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(buffer.data(), length), kTuple);
    if (write_error) co_return;
    buffer.erase(0, length);
  }
}

asio::awaitable<void> accept_loop(stream_protocol::acceptor& acceptor) {
  while (true) {
    auto [error, socket] = co_await acceptor.async_accept(kTuple);
    // A failed accept is skipped, and the loop keeps accepting.
    if (error) continue;
    asio::co_spawn(acceptor.get_executor(), echo(std::move(socket)), asio::detached);
  }
}

}  // namespace

void run_echo_server(const std::filesystem::path& socket_path) {
  asio::io_context io;
  ::unlink(socket_path.c_str());
  stream_protocol::acceptor acceptor(io, stream_protocol::endpoint(socket_path.string()));
  asio::co_spawn(io, accept_loop(acceptor), asio::detached);
  std::vector<std::jthread> workers;
  // The count starts at 1 because the calling thread also runs io below. hardware_concurrency may
  // report 0, hence the max with 1.
  for (unsigned i = 1; i < std::max(1u, std::thread::hardware_concurrency()); ++i) workers.emplace_back([&] { io.run(); });
  io.run();
  std::exit(0);
}

}  // namespace qor::bench
