/*
 * Drives the agent client for one tunnel. `bringUp` sends the prepared profile through `connect`,
 * waits up to `_limit`, and turns the agent's result into a HandOver. On a timeout it asks the
 * agent to disconnect and hands over a pending check of whether the abandoned connect brought the
 * tunnel up anyway. `takeDown` releases the kill switch before disconnecting. Each coroutine stops
 * after an await once its `_lifetime` watch reports the object gone.
 */
#include "core/vpn/agent_tunnel.h"

#include "core/vpn/profile_patch.h"
#include "core/vpn/tun_interface_name.h"
#include "core/vpn/vpn_log_tags.h"
#include "core/vpn/vpn_texts.h"

namespace qor::client {
namespace {

using PendingConnect = PendingResult<AgentResult<QString>>;

// Whether an abandoned connect brought the tunnel up after all.
QCoro::Task<bool> agentTunnelCameUp(std::shared_ptr<PendingConnect> connect) {
  co_await connect->wait();
  // The check resolves to true only for an AgentOk result, whatever the error kind otherwise.
  co_return std::holds_alternative<AgentOk<QString>>(*connect->value());
}

}  // namespace

nlohmann::ordered_json AgentTunnel::prepared(const nlohmann::ordered_json& profile, const std::string& dohResolver) {
  // The TUN patch is applied first and a freshly generated random interface name after it, so
  // every connect gets its own name.
  return tun_interface_name::applied(profile_patch::forTun(profile, dohResolver), tun_interface_name::random());
}

QCoro::Task<HandOver> AgentTunnel::bringUp(nlohmann::ordered_json profile) {
  const auto alive = _lifetime.watch();
  const auto connect = PendingConnect::follow(_agent.connect(prepared(profile, _dohResolver)));
  if (!co_await connect->waitFor(_limit)) {
    if (!alive) co_return HandOver{VpnError{vpn_texts::kTimedOut, true}, nullptr};
    _log.error(kVpnLogTag, QStringLiteral("agent connect timed out after 30s"));
    // The timed-out connect keeps running, so a tunnel it may still bring up is reported through
    // the follow-up in the HandOver instead of being lost.
    co_await _agent.disconnect();
    co_return HandOver{VpnError{vpn_texts::kTimedOut, true}, PendingResult<bool>::follow(agentTunnelCameUp(connect))};
  }
  if (!alive) co_return HandOver{VpnError{vpn_texts::kTimedOut, true}, nullptr};
  co_return _handOverOf(*connect->value());
}

HandOver AgentTunnel::_handOverOf(const AgentResult<QString>& result) const {
  if (std::holds_alternative<AgentOk<QString>>(result)) return HandOver{};
  if (std::holds_alternative<AgentNotInstalled>(result)) return HandOver{VpnError{vpn_texts::kAgentNotInstalled, false}, nullptr};
  if (const auto* notRunning = std::get_if<AgentNotRunning>(&result)) {
    // A not-running agent's message is followed by the tail of its newest daily log, read at this
    // moment.
    return HandOver{VpnError{vpn_texts::kAgentNotStartingPrefix + notRunning->message + vpn_texts::kAgentLogTailHeading +
                                 _agent.readAgentLogTail(),
                             true},
                    nullptr};
  }
  return HandOver{VpnError{vpn_texts::kAgentRefusedPrefix + std::get<AgentRpcError>(result).message, true}, nullptr};
}

QCoro::Task<void> AgentTunnel::engageKillSwitch() {
  const auto alive = _lifetime.watch();
  const auto engaged = co_await _agent.killSwitchEngage();
  if (!alive) co_return;
  if (const auto* error = std::get_if<AgentRpcError>(&engaged)) {
    _log.warn(kVpnLogTag, QStringLiteral("kill-switch engage failed: ") + error->message);
  }
}

QCoro::Task<void> AgentTunnel::takeDown() {
  const auto alive = _lifetime.watch();
  co_await _agent.killSwitchDisengage();
  if (!alive) co_return;
  co_await _agent.disconnect();
}

QCoro::Task<void> AgentTunnel::endTunnel() { co_await _agent.disconnect(); }

}  // namespace qor::client
