#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QMap>

#include "core/storage/secret_transport.h"
#include "core/storage/secure_store.h"

namespace qor::client {

// The freedesktop.org Secret Service (GNOME Keyring, KWallet, KeePassXC...) spoken over the
// session bus. Each key is one item of the default collection, found by its attributes: "user"
// (the key), "server" (the service name) and "type" "plaintext", the attributes the app's entries
// have always had, so sessions stored by earlier releases are found. Secrets cross the bus
// encrypted (see SecretTransport). A locked collection or item is unlocked through the service's
// own prompt. Where no Secret Service runs, every operation fails: secrets never fall back to
// plain text.
class SecretServiceStore : public SecureStore {
 public:
  struct Options {
    QString service;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Only where a service offers nothing else, or a test asks for it.
    bool plainTransport = false;
  };

  explicit SecretServiceStore(Options options);

  QCoro::Task<StorageResult<std::optional<QString>>> read(QString key) override;
  QCoro::Task<StorageResult<void>> write(QString key, QString value) override;
  QCoro::Task<StorageResult<void>> remove(QString key) override;

 private:
  struct Session;
  using Attributes = QMap<QString, QString>;

  Attributes _attributesOf(const QString& key) const;
  QCoro::Task<StorageResult<Session>> _openSession();
  QCoro::Task<StorageResult<QList<QDBusObjectPath>>> _unlockedItems(Attributes attributes);
  QCoro::Task<StorageResult<QDBusObjectPath>> _defaultCollection();
  QCoro::Task<StorageResult<void>> _unlock(QList<QDBusObjectPath> objects);
  QCoro::Task<StorageResult<QDBusObjectPath>> _completePrompt(QDBusObjectPath prompt);

  Options _options;
};

}  // namespace qor::client
