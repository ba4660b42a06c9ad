#pragma once

#include <QString>
#include <optional>

#include "core/access/access_binding.h"
#include "core/vpn/vpn_state.h"

namespace qor::client {

// Which of the home page's layouts the access binding calls for.
enum class HomeAccessState { noKey, inactive, expired, active };

// A revoked key leads to the no-key layout (sign in again), not to the inactive one.
HomeAccessState homeAccessStateFor(AccessBindingStatus status);

// The small status pill of the hero card.
// `recovering`: a tunnel that passes nothing is being brought back.
enum class ConnectionPillKind { disconnected, inactive, connected, recovering };
// The colour of the hero card's icon and of the page's backdrop.
enum class HeroTone { blue, amber, red, green };
// The active layout's main control.
enum class MainControl { connect, busy, disconnect, retry, instructions };

struct HeroCardContent {
  QString title;
  QString subtitle;
  ConnectionPillKind pill = ConnectionPillKind::disconnected;
  HeroTone tone = HeroTone::blue;
  // The shield is filled only while connected.
  bool shieldFilled = false;
};

struct ActiveLayoutContent {
  HeroCardContent card;
  MainControl control = MainControl::connect;
  // The busy row's text.
  QString busyText{};
  // The banner under the card (errors only).
  std::optional<QString> errorBanner{};
};

QString pillText(ConnectionPillKind pill);
// The page's backdrop follows the access state alone (an active key is green even while idle).
HeroTone backdropToneFor(HomeAccessState state);
// The hero card of the layouts without a usable key.
HeroCardContent heroCardFor(HomeAccessState state);
// The active layout by connection state.
ActiveLayoutContent activeLayoutFor(const VpnState& state);
// While a tunnel runs, every layout offers to disconnect it, whatever the key's state has become
// meanwhile: the active layout as its main control, the others beside their own content.
bool offersDisconnect(const VpnState& state);

}  // namespace qor::client
