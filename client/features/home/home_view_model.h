/*
 * Declares the home page's view model: its QML properties, all notified by the single changed
 * signal, and the actions the page can invoke. Getters recompute from the services on every read.
 * _state maps the binding's status to the access state, _active maps the VPN state to the active
 * layout, and _hero picks between them. The Q_ENUM types repeat the page-logic enums in the same
 * order, so getters convert by static_cast.
 */
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "core/bootstrap/session_controller.h"
#include "core/messages/message_host.h"
#include "core/navigation/navigator.h"
#include "core/platform/clock.h"
#include "core/platform/telegram_launcher.h"
#include "core/vpn/vpn_controller.h"
#include "features/access/access_sheets.h"
#include "features/home/connection_stats_view_model.h"
#include "features/home/home_layout.h"

namespace qor::client {

// The home page: one of four layouts by the access binding, the active one driven by the VPN
// state; the key card, and the actions of the page.
class HomeViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(Layout layout READ layout NOTIFY changed)
  Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY changed)
  Q_PROPERTY(QString heroSubtitle READ heroSubtitle NOTIFY changed)
  Q_PROPERTY(Tone heroTone READ heroTone NOTIFY changed)
  Q_PROPERTY(Tone backdropTone READ backdropTone NOTIFY changed)
  Q_PROPERTY(bool shieldFilled READ shieldFilled NOTIFY changed)
  Q_PROPERTY(QString pillText READ pillText NOTIFY changed)
  Q_PROPERTY(Pill pill READ pill NOTIFY changed)
  Q_PROPERTY(bool telegramSession READ telegramSession NOTIFY changed)
  Q_PROPERTY(bool hasSession READ hasSession NOTIFY changed)
  Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed)
  Q_PROPERTY(Control mainControl READ mainControl NOTIFY changed)
  Q_PROPERTY(QString busyText READ busyText NOTIFY changed)
  Q_PROPERTY(QString errorBanner READ errorBanner NOTIFY changed)
  Q_PROPERTY(bool keyCardVisible READ keyCardVisible NOTIFY changed)
  Q_PROPERTY(QString keyCode READ keyCode NOTIFY changed)
  Q_PROPERTY(QString keyExpiry READ keyExpiry NOTIFY changed)
  Q_PROPERTY(bool offersDisconnect READ offersDisconnect NOTIFY changed)
  Q_PROPERTY(qor::client::ConnectionStatsViewModel* connectionStats READ connectionStats CONSTANT)

 public:
  // Same order as HomeAccessState; layout() is a plain cast of it.
  enum class Layout { NoKey, Inactive, Expired, Active };
  Q_ENUM(Layout)
  enum class Tone { Blue, Amber, Red, Green };
  // Tone, Pill and Control repeat HeroTone, ConnectionPillKind and MainControl in order; the casts
  // below rely on that.
  Q_ENUM(Tone)
  enum class Pill { Disconnected, Inactive, Connected, Recovering };
  Q_ENUM(Pill)
  enum class Control { Connect, Busy, Disconnect, Retry, Instructions };
  Q_ENUM(Control)

  struct Services {
    // Every service except telegramWebRoot is held by reference, so each must outlive the view
    // model.
    Observable<AccessBinding>& accessBinding;
    Observable<std::optional<PersistedSession>>& sessionSnapshot;
    VpnController& vpn;
    SessionController& sessionController;
    TelegramLauncher& telegram;
    // Telegram's web-link address opened by "Открыть Telegram-бота" and "Продлить доступ".
    QUrl telegramWebRoot;
    AccessSheets& sheets;
    Navigator& navigator;
    MessageHost& messages;
    Clock& clock;
    // Passed on to the embedded stats view model.
    ConnectionStatsPoller& connectionStats;
  };

  explicit HomeViewModel(Services services, QObject* parent = nullptr);

  Layout layout() const;
  QString heroTitle() const { return _hero().title; }
  QString heroSubtitle() const { return _hero().subtitle; }
  // Each hero getter rebuilds the whole card, so reading all the hero properties maps the states
  // once per property.
  Tone heroTone() const { return static_cast<Tone>(_hero().tone); }
  // Follows the access state only, so in the active layout the backdrop stays green while the hero
  // tone follows the VPN state.
  Tone backdropTone() const { return static_cast<Tone>(backdropToneFor(_state())); }
  bool shieldFilled() const { return _hero().shieldFilled; }
  QString pillText() const { return qor::client::pillText(_hero().pill); }
  Pill pill() const { return static_cast<Pill>(_hero().pill); }
  bool telegramSession() const;
  bool hasSession() const { return _services.sessionSnapshot.value().has_value(); }
  QString expiryText() const;
  // mainControl, busyText and errorBanner come from the VPN state even when the layout is not
  // Active.
  Control mainControl() const { return static_cast<Control>(_active().control); }
  QString busyText() const { return _active().busyText; }
  QString errorBanner() const { return _active().errorBanner.value_or(QString()); }
  bool keyCardVisible() const;
  QString keyCode() const;
  QString keyExpiry() const;
  // Reads the VPN state alone, not the access state, so layouts other than Active can also offer
  // to disconnect.
  bool offersDisconnect() const { return qor::client::offersDisconnect(_services.vpn.state()); }
  // Constant: the same embedded object for the view model's whole lifetime.
  ConnectionStatsViewModel* connectionStats() { return &_connectionStats; }

  Q_INVOKABLE void connectVpn();
  Q_INVOKABLE void disconnectVpn();
  Q_INVOKABLE void copyKey();
  Q_INVOKABLE void enterKey();
  Q_INVOKABLE void telegramLogin();
  Q_INVOKABLE void switchKey();
  // Disconnects the VPN first, then signs out.
  Q_INVOKABLE void switchAccount();
  Q_INVOKABLE void openTelegramBot();
  Q_INVOKABLE void openProfile();

 Q_SIGNALS:
  void changed();

 private:
  HomeAccessState _state() const { return homeAccessStateFor(_services.accessBinding.value().status); }
  HeroCardContent _hero() const;
  ActiveLayoutContent _active() const { return activeLayoutFor(_services.vpn.state()); }
  bool _onHomePage() const;
  QCoro::Task<void> _switchAccount();

  Services _services;
  // Declared after _services, so its initializer reads the poller reference from the already
  // moved-in services.
  ConnectionStatsViewModel _connectionStats;
};

}  // namespace qor::client
