// qor-dev-backend: a local stand-in for the backend service, for development, tests and the demo.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <span>

#include "dev_backend.h"
#include "options.h"
#include "termination_signals.h"

namespace {

// Prefers $XDG_STATE_HOME/qor-dev-backend, then $HOME/.local/state/qor-dev-backend, then
// .qor-dev-backend in the working directory. A variable set to an empty string counts as unset.
std::filesystem::path default_state_dir() {
  if (const char* state_home = std::getenv("XDG_STATE_HOME"); state_home != nullptr && *state_home != '\0') {
    return std::filesystem::path(state_home) / "qor-dev-backend";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home) / ".local/state/qor-dev-backend";
  }
  return std::filesystem::current_path() / ".qor-dev-backend";
}

int report_failure(const qor::Error& failure) {
  std::fprintf(stderr, "qor-dev-backend: %s\n", failure.chain_text().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qor::dev_backend;
  // A client that hangs up mid-answer must cost one connection, not the process.
  std::signal(SIGPIPE, SIG_IGN);

  // argv[0], the program name, is skipped, so parse_options sees only the arguments.
  const std::span<const char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
  auto options = parse_options(args, default_state_dir());
  if (!options) {
    std::fprintf(stderr, "qor-dev-backend: %s\n", options.error().chain_text().c_str());
    // The exit codes are 2 for bad options, 1 when start or serve fails, and 0 for help or a clean
    // shutdown.
    return 2;
  }
  if (options->help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }

  DevBackend backend(std::move(*options));
  // The stop callback is registered before start(). DevBackend::stop() handles a call that arrives
  // before serve() has begun.
  TerminationSignals signals([&backend] { backend.stop(); });
  if (auto started = backend.start(std::cout); !started) return report_failure(started.error());
  if (auto served = backend.serve(); !served) return report_failure(served.error());
  return 0;
}
