#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include "core/platform/device_fingerprint.h"
#include "core/platform/telegram_launcher.h"
#include "features/access/access_redeem_controller.h"
#include "features/access/access_sheets.h"

namespace qor::client {

// The enter-key sheet: the typed code (normalised on every edit), submitting it, and what the
// redeem flow shows while it runs and when it fails.
class EnterKeyViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(QString code READ code NOTIFY codeChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString fieldError READ fieldError NOTIFY changed)
  Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
  Q_PROPERTY(bool bannerOffersPurchase READ bannerOffersPurchase NOTIFY changed)
  Q_PROPERTY(QString activatingHint READ activatingHint NOTIFY changed)

 public:
  struct Services {
    AccessRedeemController& redeem;
    DeviceFingerprint& fingerprint;
    AccessSheets& sheets;
    TelegramLauncher& telegram;
    QUrl botLink;
  };

  explicit EnterKeyViewModel(Services services, QObject* parent = nullptr);

  QString code() const { return _code; }
  bool busy() const;
  QString fieldError() const;
  QString bannerText() const;
  bool bannerOffersPurchase() const;
  QString activatingHint() const;

  // The sheet has shown its first frame: a fresh field and a fresh flow.
  Q_INVOKABLE void opened();
  Q_INVOKABLE void edit(const QString& text);
  Q_INVOKABLE void submit();
  Q_INVOKABLE void buyThroughTelegram();

 Q_SIGNALS:
  void changed();
  void codeChanged();

 private:
  QCoro::Task<void> _submit(QString text);
  const RedeemError* _failure() const;

  Services _services;
  QString _code;
};

}  // namespace qor::client
