#pragma once

#include <filesystem>

namespace qor::bench {

// The baseline: a line echo server over the same kind of socket with the same runtime shape as
// the agent (one asio coroutine per connection on one worker per processor), doing no work per
// line. Runs until killed.
[[noreturn]] void run_echo_server(const std::filesystem::path& socket_path);

}  // namespace qor::bench
