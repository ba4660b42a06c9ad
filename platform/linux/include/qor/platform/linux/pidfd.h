#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace qor::platform::linux_impl {

// pidfd_open(2) through the system call: a descriptor that refers to the process `pid`, or -1 with
// errno set.
inline int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

}  // namespace qor::platform::linux_impl
