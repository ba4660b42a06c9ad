// Detached programs on Windows: no console, no standard handles, a process group of their own,
// and, when asked, outside the starter's job, so that stopping the starter's service leaves them.
#include "qor/platform/detached_process.h"

#include <windows.h>

#include "qor/platform/windows/process_start.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {

Status start_detached(const DetachedLaunch& launch) {
  if (launch.credentials) return fail("starting as another user is done with start_in_session here");
  if (launch.environment) return fail("a replaced environment is not supported here");
  const DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
  auto started = windows_impl::start_process(launch.program, launch.arguments, {},
                                             flags | (launch.break_away ? CREATE_BREAKAWAY_FROM_JOB : 0),
                                             launch.working_folder);
  if (!started) return fail(std::move(started.error()));
  ::CloseHandle(started->hThread);
  ::CloseHandle(started->hProcess);
  return {};
}

}  // namespace qor::platform
