/*
 * Holds one file descriptor and closes it when destroyed or reset; a move hands it over and leaves
 * the source holding -1.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace qor::platform::linux_impl {

// Sole owner of a file descriptor: closed on destruction unless released.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, before taking fd; a self-move keeps its descriptor, since
  // release empties it first and reset then closes nothing.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

}  // namespace qor::platform::linux_impl
