/*
 * Exposes the profile page to QML. Each property is a read-only getter notified by the single
 * changed signal. The profile and linked-keys controllers come from factories and are stored as
 * pointers once the page first shows. The stored session, the read counter and the two flags are
 * the page's own state.
 */
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "core/bootstrap/session_controller.h"
#include "core/navigation/navigator.h"
#include "core/vpn/vpn_controller.h"
#include "features/access/access_sheets.h"
#include "features/access/linked_keys_controller.h"
#include "features/profile/profile_controller.h"

namespace qor::client {

// The profile page: which body it shows by the profile's state, the Telegram cards of the stored
// session, the sign-out dialog and quitting.
class ProfilePageViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(State state READ state NOTIFY changed)
  Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool nonTelegramWarning READ nonTelegramWarning NOTIFY changed)
  Q_PROPERTY(bool telegramCard READ telegramCard NOTIFY changed)
  Q_PROPERTY(QString telegramTitle READ telegramTitle NOTIFY changed)
  Q_PROPERTY(QString telegramSubtitle READ telegramSubtitle NOTIFY changed)
  Q_PROPERTY(bool signOutDialog READ signOutDialog NOTIFY changed)

 public:
  // Loading covers both a page not yet shown and a fetch still running.
  enum class State { Loading, Error, TelegramOnly, Loaded };
  Q_ENUM(State)

  struct Services {
    // Created on first use: the page is the first to observe them.
    std::function<ProfileController&()> profile;
    // Used once on the first shown(), like profile.
    std::function<LinkedKeysController&()> linkedKeys;
    SessionStore& sessionStore;
    Observable<AccessBinding>& accessBinding;
    AccessSheets& sheets;
    VpnController& vpn;
    SessionController& sessionController;
    Navigator& navigator;
    // Ends the application without signing out.
    std::function<void()> quit;
  };

  explicit ProfilePageViewModel(Services services, QObject* parent = nullptr);

  State state() const;
  QString errorTitle() const;
  QString errorText() const;
  // Both flags are false while no session is stored; once one is stored, exactly one of them is
  // true.
  bool nonTelegramWarning() const { return _stored && !_stored->hasTelegram(); }
  bool telegramCard() const { return _stored && _stored->hasTelegram(); }
  QString telegramTitle() const;
  QString telegramSubtitle() const;
  bool signOutDialog() const { return _signOutDialog; }

  // The page is on screen / has gone.
  Q_INVOKABLE void shown();
  Q_INVOKABLE void hidden();
  Q_INVOKABLE void retry();
  Q_INVOKABLE void enterKey();
  Q_INVOKABLE void telegramLogin();
  Q_INVOKABLE void requestSignOut();
  Q_INVOKABLE void cancelSignOut();
  Q_INVOKABLE void confirmSignOut();
  Q_INVOKABLE void quit();

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<void> _readStoredSession();
  QCoro::Task<void> _signOutSession();
  // Null until the first shown() creates the controller.
  const ProfileFetchState* _fetchState() const { return _profile ? &_profile->state() : nullptr; }

  Services _services;
  ProfileController* _profile = nullptr;
  LinkedKeysController* _keys = nullptr;
  std::optional<PersistedSession> _stored;
  // Raised by each read of the stored session; a read whose number is no longer the latest is
  // discarded.
  quint64 _storedReads = 0;
  // Cleared by hidden(); a running sign-out checks it after each await.
  bool _pageShown = false;
  bool _signOutDialog = false;
};

}  // namespace qor::client
