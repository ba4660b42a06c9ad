#pragma once

#include <QProcessEnvironment>

#include "core/client_settings.h"

namespace qor::client {

// Development builds let the environment point the app at another backend (the demo's, a test's):
// QOR_DEV_BACKEND_ORIGIN and QOR_DEV_BACKEND_CA_FILE replace the built-in origin and extra CA.
// Release builds are configured without this and always use their build settings.
class DevelopmentOverrides {
 public:
  static bool enabled();
  static ClientSettings apply(ClientSettings settings, const QProcessEnvironment& environment);
};

}  // namespace qor::client
