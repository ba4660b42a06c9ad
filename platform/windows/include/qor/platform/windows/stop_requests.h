#pragma once

#include "qor/platform/stop_signal_watcher.h"

namespace qor::platform::windows_impl {

// Hands a stop request to every live StopSignalWatcher. Console control events and the service
// manager's stop and shutdown controls both arrive here, each on a thread of the system's.
void deliver_stop_request(StopRequest request);

}  // namespace qor::platform::windows_impl
