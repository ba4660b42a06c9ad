#pragma once

#include "core/messages/transient_message.h"

namespace qor::client {

// Where app-wide transient messages go: the window's message area.
class MessageHost {
 public:
  virtual ~MessageHost() = default;
  // Removes the shown message and every waiting one.
  virtual void clear() = 0;
  virtual void show(TransientMessage message) = 0;
};

}  // namespace qor::client
