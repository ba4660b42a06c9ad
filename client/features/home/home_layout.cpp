/*
 * Maps the access binding and the VPN state onto the home page's content. The access state picks
 * one of four layouts and the backdrop tone; within the active layout, the VPN state alone picks
 * the hero card, main control, busy text and error banner. Each switch breaks out to a return
 * after its cases, so a value outside the enum still gets the last case's content.
 * offersDisconnect reuses activeLayoutFor, so the disconnect offer stays in step with the active
 * layout's main control.
 */
#include "features/home/home_layout.h"

#include "core/state/overloaded.h"
#include "core/vpn/vpn_texts.h"

namespace qor::client {

HomeAccessState homeAccessStateFor(AccessBindingStatus status) {
  switch (status) {
    case AccessBindingStatus::inactive:
      return HomeAccessState::inactive;
    case AccessBindingStatus::expired:
      return HomeAccessState::expired;
    case AccessBindingStatus::active:
      return HomeAccessState::active;
    // Unbound and revoked both end in the no-key layout, as does any value outside the enum.
    case AccessBindingStatus::unbound:
    case AccessBindingStatus::revoked:
      break;
  }
  return HomeAccessState::noKey;
}

QString pillText(ConnectionPillKind pill) {
  switch (pill) {
    case ConnectionPillKind::inactive:
      return QStringLiteral("Доступ не активен");
    case ConnectionPillKind::connected:
      return QStringLiteral("Подключено");
    case ConnectionPillKind::recovering:
      return QStringLiteral("Восстановление");
    case ConnectionPillKind::disconnected:
      // Disconnected, like any unlisted value, gets the text after the switch.
      break;
  }
  return QStringLiteral("Отключено");
}

HeroTone backdropToneFor(HomeAccessState state) {
  switch (state) {
    case HomeAccessState::inactive:
      return HeroTone::amber;
    case HomeAccessState::expired:
      return HeroTone::red;
    case HomeAccessState::active:
      return HeroTone::green;
    case HomeAccessState::noKey:
      break;
  }
  return HeroTone::blue;
}

HeroCardContent heroCardFor(HomeAccessState state) {
  switch (state) {
    case HomeAccessState::inactive:
    case HomeAccessState::expired:
      // Inactive and expired share texts and pill; only the tone tells them apart: red for
      // expired, amber for inactive.
      return {QStringLiteral("Доступ не активен"), QStringLiteral("Подключение недоступно"),
              ConnectionPillKind::inactive,
              state == HomeAccessState::expired ? HeroTone::red : HeroTone::amber};
    case HomeAccessState::active:
      // Used only when no VPN state is given: an active key then shows the idle card. The home
      // view model takes its active card from activeLayoutFor with the live state instead.
      return activeLayoutFor(VpnIdle{}).card;
    case HomeAccessState::noKey:
      break;
  }
  // The no-key card, also returned for any value outside the enum.
  return {QStringLiteral("Отключено"), QStringLiteral("Вы не подключены к VPN"), ConnectionPillKind::disconnected,
          HeroTone::blue};
}

ActiveLayoutContent activeLayoutFor(const VpnState& state) {
  return std::visit(
      Overloaded{
          [](const VpnIdle&) {
            // Idle and the two transitions leave pill, tone and shield at their defaults:
            // disconnected, blue and unfilled.
            return ActiveLayoutContent{{QStringLiteral("Доступ оформлен"), QStringLiteral("Готов к подключению")},
                                       MainControl::connect};
          },
          [](const VpnConnecting&) {
            // The transitions show their text twice: as the card's title and as the busy row's
            // text.
            return ActiveLayoutContent{
                {QStringLiteral("Подключаемся…"), QStringLiteral("Запускаем sing-box и системный прокси")},
                MainControl::busy,
                QStringLiteral("Подключаемся…")};
          },
          [](const VpnConnected&) {
            // The only case that fills the shield and shows the connected pill.
            return ActiveLayoutContent{{QStringLiteral("Подключено"), QStringLiteral("sing-box запущен, system-proxy активен"),
                                        ConnectionPillKind::connected, HeroTone::green, true},
                                       MainControl::disconnect};
          },
          [](const VpnDisconnecting&) {
            return ActiveLayoutContent{{QStringLiteral("Отключаемся…"), QStringLiteral("Останавливаем sing-box")},
                                       MainControl::busy,
                                       QStringLiteral("Отключаемся…")};
          },
          // The tunnel is still up while it is recovered: "Отключить" stays on offer.
          [](const VpnNoTraffic&) {
            return ActiveLayoutContent{{vpn_texts::kNoTraffic, vpn_texts::kNoTrafficDetail,
                                        ConnectionPillKind::recovering, HeroTone::amber},
                                       MainControl::disconnect};
          },
          [](const VpnRecovering& recovering) {
            // With a retry countdown, the subtitle says when the next try comes; without one, it
            // falls back to the no-traffic detail.
            return ActiveLayoutContent{{vpn_texts::kRecovering,
                                        recovering.retryInSeconds ? vpn_texts::retryIn(*recovering.retryInSeconds)
                                                                  : vpn_texts::kNoTrafficDetail,
                                        ConnectionPillKind::recovering, HeroTone::amber},
                                       MainControl::disconnect};
          },
          [](const VpnError& error) {
            // The control is chosen in order: a held tunnel offers disconnect; otherwise a
            // retryable error offers retry; otherwise instructions. The error's message becomes
            // the banner, and busyText stays empty.
            return ActiveLayoutContent{{QStringLiteral("Не удалось подключиться"), QStringLiteral("Подробности ниже"),
                                        ConnectionPillKind::disconnected, HeroTone::red},
                                       error.trafficHeld ? MainControl::disconnect
                                       : error.retryable ? MainControl::retry
                                                         : MainControl::instructions,
                                       QString(),
                                       error.message};
          },
      },
      state);
}

// True exactly for connected, no-traffic, recovering, and an error that still holds the tunnel.
bool offersDisconnect(const VpnState& state) { return activeLayoutFor(state).control == MainControl::disconnect; }

}  // namespace qor::client
