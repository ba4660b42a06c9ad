#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/desktop/session_end_watcher.h"

namespace qor::client {

namespace {

constexpr std::array kEndSignals = {SIGTERM, SIGHUP, SIGINT};

// The writing end of the running watcher's socket pair: a signal handler can reach nothing else.
volatile sig_atomic_t signalWriteEnd = -1;

void onEndSignal(int) {
  const int saved = errno;
  const char byte = 1;
  if (signalWriteEnd >= 0) {
    // A full socket already holds a wake-up: the byte may be dropped.
    [[maybe_unused]] const auto written = ::write(signalWriteEnd, &byte, 1);
  }
  errno = saved;
}

// A file descriptor closed with its owner.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : _fd(fd) {}
  ~Descriptor() {
    if (_fd >= 0) ::close(_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return _fd; }

 private:
  int _fd;
};

// The termination signals become a readable socket: the handler writes a byte, the event loop
// reads it and the watcher emits `ending`.
class SignalSessionEndWatcher : public SessionEndWatcher {
 public:
  SignalSessionEndWatcher(int readEnd, int writeEnd)
      : _read(readEnd), _write(writeEnd), _notifier(readEnd, QSocketNotifier::Read) {
    connect(&_notifier, &QSocketNotifier::activated, this, [this] {
      char bytes[16];
      [[maybe_unused]] const auto drained = ::read(_read.get(), bytes, sizeof(bytes));
      Q_EMIT ending();
    });
    signalWriteEnd = _write.get();
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) ::sigaction(kEndSignals[i], &action, &_previous[i]);
  }

  ~SignalSessionEndWatcher() override {
    for (std::size_t i = 0; i < kEndSignals.size(); ++i) ::sigaction(kEndSignals[i], &_previous[i], nullptr);
    signalWriteEnd = -1;
  }

 private:
  Descriptor _read;
  Descriptor _write;
  QSocketNotifier _notifier;
  std::array<struct sigaction, kEndSignals.size()> _previous{};
};

}  // namespace

std::unique_ptr<SessionEndWatcher> SessionEndWatcher::create() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
    // Without the pair the session manager's request is still followed.
    return std::unique_ptr<SessionEndWatcher>(new SessionEndWatcher());
  }
  return std::make_unique<SignalSessionEndWatcher>(pair[0], pair[1]);
}

}  // namespace qor::client
