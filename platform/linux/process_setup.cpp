/*
 * Lifts the soft open-file limit to the hard limit and ignores SIGPIPE, so a write to a closed
 * pipe fails with an error instead of ending the process.
 */
#include "qor/platform/process_setup.h"

#include <sys/resource.h>

#include <csignal>

namespace qor::platform {

void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

void ignore_broken_pipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace qor::platform
