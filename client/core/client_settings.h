#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace qor::client {

// The build settings of the client, as one value so tests can point it elsewhere.
struct ClientSettings {
  QUrl backendOrigin{};
  // Extra CA certificate file trusted for the backend besides the system store (dev backend).
  QString backendCaFile{};
  QUrl botLink{};
  QStringList telegramLinkHosts{};
  QString fingerprintSalt{};
  // The DNS-over-HTTPS resolver of TUN profiles that bring no DNS section of their own.
  QString dohResolver{};

  static ClientSettings fromBuild();
};

}  // namespace qor::client
