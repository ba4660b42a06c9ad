/*
 * Raises the process's soft open-file limit to its hard limit; when the limits cannot be read,
 * nothing changes.
 */
#include "qor/platform/process_limits.h"

#include <sys/resource.h>

namespace qor::platform {

void raise_open_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace qor::platform
