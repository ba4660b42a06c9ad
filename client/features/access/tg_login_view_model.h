#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "core/messages/message_host.h"
#include "features/access/access_sheets.h"
#include "features/access/telegram_login_controller.h"

namespace qor::client {

// The Telegram login sheet: what each phase of the login shows, and the sheet's actions.
class TgLoginViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(View view READ view NOTIFY changed)
  Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
  Q_PROPERTY(QString qrPayload READ qrPayload NOTIFY changed)
  Q_PROPERTY(QString shortCode READ shortCode NOTIFY changed)
  Q_PROPERTY(bool lateNote READ lateNote NOTIFY changed)
  Q_PROPERTY(QString failureTitle READ failureTitle NOTIFY changed)
  Q_PROPERTY(QString failureBody READ failureBody NOTIFY changed)
  Q_PROPERTY(bool retryable READ retryable NOTIFY changed)

 public:
  // What the sheet shows.
  enum class View { Preparing, Awaiting, Enrolling, Activating, Enrolled, Failure };
  Q_ENUM(View)

  struct Services {
    TelegramLoginController& login;
    AccessSheets& sheets;
    MessageHost& messages;
  };

  // After success the sheet stays this long, so the user sees the check mark.
  static constexpr std::chrono::milliseconds kCloseAfterSuccess{350};

  explicit TgLoginViewModel(Services services, QObject* parent = nullptr);

  View view() const;
  // The line beside the spinner: waiting with its seconds, getting the session, activating.
  QString statusText() const;
  QString qrPayload() const;
  QString shortCode() const;
  bool lateNote() const;
  QString failureTitle() const;
  QString failureBody() const;
  bool retryable() const;

  // The sheet is on screen: a fresh login.
  Q_INVOKABLE void opened();
  Q_INVOKABLE void retry() { opened(); }
  Q_INVOKABLE void cancel() { _services.login.cancel(); }
  Q_INVOKABLE void openTelegram() { _services.login.openTelegram(); }
  // Copies the short code without its dash.
  Q_INVOKABLE void copyCode();
  Q_INVOKABLE void close() { _services.sheets.close(false); }

 Q_SIGNALS:
  void changed();

 private:
  void _onPhaseChanged();
  bool _sheetOpen() const { return _services.sheets.open() == AccessSheets::Sheet::TelegramLogin; }

  Services _services;
  QTimer _closeTimer;
};

}  // namespace qor::client
