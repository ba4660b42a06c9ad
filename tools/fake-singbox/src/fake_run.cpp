/*
 * Plays out a FakeBehaviour. run blocks stop requests before anything else, so a termination that
 * arrives during start-up is queued and does not kill the process. start_up writes the pid file,
 * tries the TUN interface and prints the configured lines. run then loops, waiting either for a
 * stop request or for the exit deadline. An interrupt always ends the loop with 0; a termination
 * does too, unless ignore_sigterm is set.
 */
#include "fake_run.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fake_process.h"

namespace qor::fake_singbox {
namespace {

using Clock = std::chrono::steady_clock;

// Every line goes out at once: the reader sits on a pipe, and a crash must not lose buffered text.
void print_line(std::FILE* stream, const std::string& line) {
  std::fputs(line.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// The pid file is written before any output, so a reader that has seen the first line can already
// find the pid. The two closing lines appear only for a healthy behaviour.
void start_up(const FakeBehaviour& behaviour) {
  if (behaviour.pid_file) std::ofstream(*behaviour.pid_file) << current_process_id() << "\n";
  if (behaviour.tun_interface) {
    if (const auto failure = create_tun(*behaviour.tun_interface); !failure) {
      print_line(stderr, "INFO inbound/tun[tun-in]: started at " + *behaviour.tun_interface);
    } else {
      print_line(stderr, "WARN inbound/tun[tun-in]: cannot create " + *behaviour.tun_interface + ": " + *failure);
    }
  }
  for (const auto& line : behaviour.stdout_lines) print_line(stdout, line);
  for (const auto& line : behaviour.stderr_lines) print_line(stderr, line);
  for (unsigned i = 1; i <= behaviour.print_lines; ++i) print_line(stdout, "line " + std::to_string(i));
  if (behaviour.healthy()) {
    print_line(stderr, "INFO network: updated default interface lo");
    print_line(stderr, "INFO sing-box started (0.01s)");
  }
}

// Never returns: std::abort ends the process by SIGABRT, otherwise std::exit ends it with the
// configured code. The FATAL line is flushed before either.
[[noreturn]] void exit_by_itself(const FakeBehaviour& behaviour) {
  if (behaviour.abort) {
    print_line(stderr, "FATAL fake crash");
    std::abort();
  }
  print_line(stderr, "FATAL exiting with code " + std::to_string(behaviour.exit_code));
  std::exit(behaviour.exit_code);
}

}  // namespace

int run(const FakeBehaviour& behaviour) {
  hold_stop_requests();

  start_up(behaviour);
  const auto started = Clock::now();
  while (true) {
    // Without a deadline the wait is one hour, and the loop simply waits again after each timeout.
    auto wait = std::chrono::duration_cast<Clock::duration>(std::chrono::hours(1));
    if (behaviour.exit_after) {
      // The remaining time is measured from start-up on every pass, so ignored requests never push
      // the deadline back. For example, with exit_after 500 ms and a SIGTERM ignored at 200 ms,
      // the next wait is about 300 ms.
      const auto left = started + *behaviour.exit_after - Clock::now();
      if (left <= Clock::duration::zero()) exit_by_itself(behaviour);
      wait = left;
    }
    const StopRequest request = wait_for_stop_request(wait);
    // Only SIGTERM can be ignored; an interrupt still closes the program even with ignore_sigterm.
    if (request == StopRequest::terminate && behaviour.ignore_sigterm) {
      print_line(stderr, "WARN ignoring termination request");
    } else if (request != StopRequest::none) {
      print_line(stderr, "INFO sing-box closed");
      return 0;
    }
  }
}

}  // namespace qor::fake_singbox
