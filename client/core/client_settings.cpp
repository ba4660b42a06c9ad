/*
 * Builds the settings from macros of the generated build-config header. The link-host list is
 * split on ';' with empty parts dropped, so "a;;b;" gives two hosts.
 */
#include "core/client_settings.h"

#include "qor_client_build_config.h"

namespace qor::client {

ClientSettings ClientSettings::fromBuild() {
  return ClientSettings{
      .backendOrigin = QUrl(QStringLiteral(QOR_CLIENT_BACKEND_ORIGIN)),
      .backendCaFile = QStringLiteral(QOR_CLIENT_BACKEND_CA_FILE),
      .botLink = QUrl(QStringLiteral(QOR_CLIENT_BOT_LINK)),
      .telegramLinkHosts = QStringLiteral(QOR_CLIENT_TELEGRAM_LINK_HOSTS).split(u';', Qt::SkipEmptyParts),
      .fingerprintSalt = QStringLiteral(QOR_CLIENT_FINGERPRINT_SALT),
      .dohResolver = QStringLiteral(QOR_CLIENT_DOH_RESOLVER),
  };
}

}  // namespace qor::client
