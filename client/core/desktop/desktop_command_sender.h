#pragma once

#include <QString>
#include <chrono>

#include "core/desktop/desktop_message.h"

namespace qor::client {

// A later start's end of the desktop channel: hands the running program a message and waits for
// its acknowledgement. Blocking; used at start-up, before the event loop runs.
class DesktopCommandSender {
 public:
  // True when a running program took the message; false when none serves `name` or it did not
  // answer within `limit`.
  static bool send(const QString& name, const DesktopMessage& message,
                   std::chrono::milliseconds limit = std::chrono::seconds(3));
};

}  // namespace qor::client
