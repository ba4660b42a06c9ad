#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "core/access/access_binding.h"
#include "core/messages/message_host.h"
#include "core/platform/telegram_launcher.h"
#include "core/state/observable.h"

namespace qor::client {

// The access card of the profile page, from the access binding: status chip, code, plan and how
// long the key lasts.
class AccountSummaryViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  // A StatusTone.
  Q_PROPERTY(int statusTone READ statusTone NOTIFY changed)
  Q_PROPERTY(QString code READ code NOTIFY changed)
  Q_PROPERTY(QString plan READ plan NOTIFY changed)
  Q_PROPERTY(QString validityLabel READ validityLabel NOTIFY changed)
  Q_PROPERTY(QString validUntil READ validUntil NOTIFY changed)

 public:
  struct Services {
    Observable<AccessBinding>& accessBinding;
    MessageHost& messages;
    TelegramLauncher& telegram;
    QUrl botLink;
  };

  explicit AccountSummaryViewModel(Services services, QObject* parent = nullptr);

  QString statusText() const;
  int statusTone() const;
  // "" when the binding has no code.
  QString code() const { return _binding().accessCode.value_or(QString()); }
  QString plan() const;
  QString validityLabel() const;
  QString validUntil() const;

  Q_INVOKABLE void copyCode();
  // "Продлить в Telegram".
  Q_INVOKABLE void renew();

 Q_SIGNALS:
  void changed();

 private:
  const AccessBinding& _binding() const { return _services.accessBinding.value(); }

  Services _services;
};

}  // namespace qor::client
