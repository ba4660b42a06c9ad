#include "features/access/key_switch.h"

#include "core/access/activate_for_current_key.h"
#include "features/access/key_labels.h"

namespace qor::client {

namespace {

// A key switch moves the tunnel to another credential, so a tunnel that is up or on its way goes
// down first.
bool tunnelInUse(const VpnState& state) {
  return std::holds_alternative<VpnConnecting>(state) || tunnelMeantUp(state) || std::holds_alternative<VpnError>(state);
}

QString textFor(const MeFailure& failure) {
  const auto* error = asMeApiError(failure);
  return error ? describeSwitchError(*error) : unexpectedSwitchErrorText();
}

}  // namespace

QCoro::Task<std::optional<QString>> KeySwitch::switchTo(QString keyId, std::optional<MeKey> key) {
  if (tunnelInUse(_services.vpn.state())) co_await _services.vpn.disconnect();

  const auto switched = co_await _services.meApi.switchKey(keyId);
  if (!switched) co_return textFor(switched.error());
  const auto stored = co_await _services.sessionStore.updateTokens(switched->currentAccessKeyId,
                                                                   switched->accessToken);
  if (!stored) co_return unexpectedSwitchErrorText();
  if (const auto& session = _services.sessionSnapshot.value()) {
    _services.sessionSnapshot.set(session->copyWithTokens(switched->accessToken, switched->currentAccessKeyId));
  }

  if (key) {
    _services.accessBinding.set(AccessBinding::fromKey(*key));
  } else {
    co_await _bindingFromServer();
  }
  if (_services.reloadKeys) _services.reloadKeys();
  // Provisioning that does not finish now is retried by the profile page and the connect flow.
  if (const auto activated = co_await activateForCurrentKey(_services.meApi, _services.readiness); !activated) {
    co_return unexpectedSwitchErrorText();
  }
  co_await _bindingFromServer();
  if (_services.reloadProfile) _services.reloadProfile();
  co_return std::nullopt;
}

QCoro::Task<void> KeySwitch::_bindingFromServer() {
  // The list entry's details are enough when this fails.
  if (const auto key = co_await _services.meApi.getAccessKey()) {
    _services.accessBinding.set(AccessBinding::fromAccessKey(*key));
  }
}

}  // namespace qor::client
