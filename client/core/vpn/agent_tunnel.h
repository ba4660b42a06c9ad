#pragma once

#include <QCoroTask>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "core/diagnostics/network_log.h"
#include "core/state/lifetime.h"
#include "core/vpn/agent_client.h"
#include "core/vpn/hand_over.h"

namespace qor::client {

// The tunnel as run by the agent (the default backend): a TUN profile with an interface name of
// its own per connection, the kill switch on request, the teardown that always releases the kill
// switch before the tunnel, and the end of one tunnel that leaves the kill switch as it is, for a
// swap to the next one.
class AgentTunnel {
 public:
  AgentTunnel(AgentClient& agent, NetworkLog& log, std::string dohResolver, std::chrono::milliseconds limit)
      : _agent(agent), _log(log), _dohResolver(std::move(dohResolver)), _limit(limit) {}

  QCoro::Task<HandOver> bringUp(nlohmann::ordered_json profile);
  // Failures are logged; the tunnel stays up.
  QCoro::Task<void> engageKillSwitch();
  // Releases the kill switch, then ends the tunnel; results are not looked at.
  QCoro::Task<void> takeDown();
  // Ends the tunnel only: an engaged kill switch stays engaged (the agent lets the next tunnel's
  // program through it), so nothing leaves outside a tunnel meanwhile.
  QCoro::Task<void> endTunnel();

  // The profile as handed to the agent.
  static nlohmann::ordered_json prepared(const nlohmann::ordered_json& profile, const std::string& dohResolver);

 private:
  HandOver _handOverOf(const AgentResult<QString>& result) const;

  AgentClient& _agent;
  NetworkLog& _log;
  std::string _dohResolver;
  std::chrono::milliseconds _limit;
  Lifetime _lifetime;
};

}  // namespace qor::client
