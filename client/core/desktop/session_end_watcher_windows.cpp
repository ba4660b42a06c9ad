#include "core/desktop/session_end_watcher.h"

namespace qor::client {

// A GUI program on Windows learns of log-off and shut-down through WM_QUERYENDSESSION, which the
// toolkit turns into the session manager's request.
std::unique_ptr<SessionEndWatcher> SessionEndWatcher::create() {
  return std::unique_ptr<SessionEndWatcher>(new SessionEndWatcher());
}

}  // namespace qor::client
