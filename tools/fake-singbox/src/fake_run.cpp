#include "fake_run.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

namespace qor::fake_singbox {
namespace {

using Clock = std::chrono::steady_clock;

// Every line goes out at once: the reader sits on a pipe, and a crash must not lose buffered text.
void print_line(std::FILE* stream, const std::string& line) {
  std::fputs(line.c_str(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

// A non-persistent TUN interface lives as long as the returned descriptor, i.e. as this process.
int create_tun(const std::string& name) {
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (::ioctl(fd, TUNSETIFF, &request) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void start_up(const FakeBehaviour& behaviour) {
  if (behaviour.pid_file) std::ofstream(*behaviour.pid_file) << ::getpid() << "\n";
  if (behaviour.tun_interface) {
    if (::geteuid() == 0 && create_tun(*behaviour.tun_interface) >= 0) {
      print_line(stderr, "INFO inbound/tun[tun-in]: started at " + *behaviour.tun_interface);
    } else {
      print_line(stderr, "WARN inbound/tun[tun-in]: cannot create " + *behaviour.tun_interface + ": " +
                             std::strerror(errno));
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

[[noreturn]] void exit_by_itself(const FakeBehaviour& behaviour) {
  if (behaviour.abort) {
    print_line(stderr, "FATAL fake crash");
    std::abort();
  }
  print_line(stderr, "FATAL exiting with code " + std::to_string(behaviour.exit_code));
  std::exit(behaviour.exit_code);
}

timespec as_timespec(Clock::duration duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration - seconds);
  return timespec{.tv_sec = seconds.count(), .tv_nsec = nanoseconds.count()};
}

}  // namespace

int run(const FakeBehaviour& behaviour) {
  // Termination requests are collected below rather than delivered, so each can be ignored or obeyed.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);

  start_up(behaviour);
  const auto started = Clock::now();
  while (true) {
    auto wait = std::chrono::duration_cast<Clock::duration>(std::chrono::hours(1));
    if (behaviour.exit_after) {
      const auto left = started + *behaviour.exit_after - Clock::now();
      if (left <= Clock::duration::zero()) exit_by_itself(behaviour);
      wait = left;
    }
    const timespec timeout = as_timespec(wait);
    const int signal = sigtimedwait(&stop_signals, nullptr, &timeout);
    if (signal == SIGTERM && behaviour.ignore_sigterm) {
      print_line(stderr, "WARN ignoring termination request");
    } else if (signal == SIGTERM || signal == SIGINT) {
      print_line(stderr, "INFO sing-box closed");
      return 0;
    }
  }
}

}  // namespace qor::fake_singbox
