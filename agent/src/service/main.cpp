/*
 * Sets process-wide options, then dispatches on the parsed command line: it prints the version,
 * runs in the foreground or runs as a service, and returns that path's exit code.
 */
#include <cstdio>
#include <string_view>
#include <vector>

#include "qor/platform/process_setup.h"
#include "qor/platform/stop_signal_watcher.h"
#include "runtime/agent_version.h"
#include "service/command_line.h"
#include "service/service_host.h"

int main(int argc, char** argv) {
  using namespace qor::agent;
  // Before any thread exists, so that every thread leaves stop requests to the watcher.
  qor::platform::hold_stop_requests();
  qor::platform::raise_open_file_limit();
  qor::platform::ignore_broken_pipes();
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  switch (service::parse_command_line(arguments)) {
    case service::RunMode::print_version:
      // %.*s takes the length from the size, because a string_view need not end in a null.
      std::printf("QOR.Agent %.*s\n", static_cast<int>(kAgentVersion.size()), kAgentVersion.data());
      return 0;
    case service::RunMode::foreground:
      return service::run_foreground();
    case service::RunMode::service:
      return service::run_service();
  }
  return 1;
}
