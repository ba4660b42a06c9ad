/*
 * The Linux side of fake_process.h. SIGTERM and SIGINT are blocked with sigprocmask and then taken
 * one at a time with sigtimedwait, so the main loop decides what to do with each one and no
 * handler runs. hold_stop_requests must come first; without the block, the default action of these
 * signals ends the process. create_tun registers a non-persistent TUN device and keeps its
 * descriptor open.
 */
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "fake_process.h"

namespace qor::fake_singbox {
namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Splits a duration into whole seconds plus leftover nanoseconds. For example, 1.5 s gives {1,
// 500000000}. For non-negative durations tv_nsec stays below one billion, as sigtimedwait
// requires.
timespec as_timespec(std::chrono::steady_clock::duration duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration - seconds);
  return timespec{.tv_sec = seconds.count(), .tv_nsec = nanoseconds.count()};
}

}  // namespace

void hold_stop_requests() {
  // Termination requests are collected below rather than delivered, so each can be ignored or obeyed.
  const sigset_t set = stop_signals();
  // Blocked signals stay pending instead of acting, so sigtimedwait can collect them later.
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

StopRequest wait_for_stop_request(std::chrono::steady_clock::duration limit) {
  const sigset_t set = stop_signals();
  const timespec timeout = as_timespec(limit);
  // A timeout or an EINTR return gives -1, which maps to none; run then recomputes its wait and
  // loops.
  const int signal = sigtimedwait(&set, nullptr, &timeout);
  if (signal == SIGTERM) return StopRequest::terminate;
  if (signal == SIGINT) return StopRequest::interrupt;
  return StopRequest::none;
}

unsigned long current_process_id() { return static_cast<unsigned long>(::getpid()); }

// A non-persistent TUN interface lives as long as its descriptor, i.e. as this process.
std::optional<std::string> create_tun(const std::string& name) {
  // A process that is not root is refused up front with the EPERM text, without opening the
  // device.
  if (::geteuid() != 0) return std::strerror(EPERM);
  const int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  // Copies at most IFNAMSIZ-1 bytes into the zeroed request, so a longer name is truncated and the
  // last byte still ends the string.
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  // Only the failure path closes fd. On success it stays open so the interface lives on, and
  // O_CLOEXEC keeps it out of child processes.
  if (::ioctl(fd, TUNSETIFF, &request) != 0) {
    const int error = errno;
    ::close(fd);
    return std::strerror(error);
  }
  return std::nullopt;
}

}  // namespace qor::fake_singbox
