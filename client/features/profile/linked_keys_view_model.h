#pragma once

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "core/messages/message_host.h"
#include "core/platform/clock.h"
#include "core/platform/telegram_launcher.h"
#include "features/access/linked_keys_controller.h"

namespace qor::client {

// The profile page's "Мои ключи": one tile per key of the account, and the details sheet of one.
class LinkedKeysViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(State state READ state NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  // Tiles: {id, icon, code, title, subtitle, deviceIcon, deviceLine, activator, pillText, pillTone}.
  Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
  // The key whose details sheet is open; "" when none is.
  Q_PROPERTY(QString detailsKey READ detailsKey NOTIFY changed)
  Q_PROPERTY(QString detailsTitle READ detailsTitle NOTIFY changed)
  Q_PROPERTY(bool detailsHasCode READ detailsHasCode NOTIFY changed)
  Q_PROPERTY(QString detailsPillText READ detailsPillText NOTIFY changed)
  Q_PROPERTY(int detailsPillTone READ detailsPillTone NOTIFY changed)

 public:
  enum class State { Loading, Error, Loaded };
  Q_ENUM(State)

  struct Services {
    // Created on first use.
    std::function<LinkedKeysController&()> linkedKeys;
    MessageHost& messages;
    TelegramLauncher& telegram;
    QUrl botLink;
    const Clock& clock;
  };

  explicit LinkedKeysViewModel(Services services, QObject* parent = nullptr);

  State state() const;
  QString errorText() const;
  QVariantList tiles() const;
  QString detailsKey() const { return _details ? _details->accessKeyId : QString(); }
  QString detailsTitle() const;
  bool detailsHasCode() const { return _details && _details->code; }
  QString detailsPillText() const;
  int detailsPillTone() const;

  Q_INVOKABLE void shown();
  Q_INVOKABLE void refresh();
  // Copies a tile's code ("Код скопирован" for 4 seconds).
  Q_INVOKABLE void copyCode(const QString& keyId);
  // "Открыть полный список в боте" and the details sheet's "Открыть в Telegram-боте".
  Q_INVOKABLE void openBotKeys();
  Q_INVOKABLE void openDetails(const QString& keyId);
  Q_INVOKABLE void closeDetails();
  // The details sheet's "Скопировать код" ("Код скопирован" for 2 seconds).
  Q_INVOKABLE void copyDetailsCode();

 Q_SIGNALS:
  void changed();

 private:
  LinkedKeysController& _controller();
  const std::vector<MeKey>* _keys() const;
  const MeKey* _find(const QString& keyId) const;
  void _copy(const QString& code, std::chrono::milliseconds duration);

  Services _services;
  LinkedKeysController* _linkedKeys = nullptr;
  // A copy: the list may be read again while the sheet is open.
  std::optional<MeKey> _details;
};

}  // namespace qor::client
