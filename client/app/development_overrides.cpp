/*
 * Swaps the backend origin and CA file in the client settings for environment values, but only
 * when the build flag enables development overrides.
 */
#include "app/development_overrides.h"

#include "qor_client_build_config.h"

namespace qor::client {

bool DevelopmentOverrides::enabled() { return QOR_CLIENT_DEV_OVERRIDES != 0; }

ClientSettings DevelopmentOverrides::apply(ClientSettings settings, const QProcessEnvironment& environment) {
  if (!enabled()) return settings;
  // An unset or empty variable keeps the built-in value. Each variable is checked on its own.
  if (const QString origin = environment.value(QStringLiteral("QOR_DEV_BACKEND_ORIGIN")); !origin.isEmpty()) {
    settings.backendOrigin = QUrl(origin);
  }
  if (const QString caFile = environment.value(QStringLiteral("QOR_DEV_BACKEND_CA_FILE")); !caFile.isEmpty()) {
    settings.backendCaFile = caFile;
  }
  return settings;
}

}  // namespace qor::client
