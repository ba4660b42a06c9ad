#pragma once

#include <QStringList>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "agent_process.h"
#include "core/vpn/agent_endpoint.h"

namespace qor::client::testing {

// The real agent for client tests: foreground mode in a private world (data folder, socket, session
// table with this user at the console), the fake tunnel program, the in-memory filter engine. A
// recording stand-in for systemctl goes first on PATH; it says whether the agent's unit is known
// and, on "start", really starts another agent in the same world. Everything started is ended by
// its process id.
class AgentWorld {
 public:
  AgentWorld();
  AgentWorld(const AgentWorld&) = delete;
  AgentWorld& operator=(const AgentWorld&) = delete;
  ~AgentWorld();

  // False when this build lacks the agent or the fake tunnel program.
  static bool available();
  // Makes a world in `slot` and starts its agent (and the Qt application); false, leaving `slot`
  // empty, when this build lacks what it needs.
  static bool startIn(std::optional<AgentWorld>& slot);

  void start();
  // Stops the agent started by start() (SIGTERM) and waits for it.
  void stop();

  // Runs `agent` as the installed agent of a throw-away installation (installFolder()), so that an
  // update can run through: the service stop ends this agent, and a service start is only
  // recorded.
  void startInstalled(const std::filesystem::path& agent);
  std::filesystem::path installFolder() const { return root() / "install"; }
  // What the update stand-ins and the programs of the installation wrote, a line each.
  QStringList journal() const;

  // What the stand-in answers when asked whether the unit exists.
  void setInstalled(bool installed);
  // Makes the stand-in's "start" fail (exit 5, nothing started).
  void setStartFails(bool fails);
  // Each call of the stand-in, its arguments joined by spaces.
  QStringList systemctlCalls() const;

  AgentEndpoint endpoint() const;
  // Rewrites the agent's session table (AgentProcess::write_session_table); the user's home is home().
  void writeSessionTable(std::optional<unsigned> console, const std::string& sessionsJson) {
    _agent.write_session_table(console, sessionsJson);
  }
  const std::filesystem::path& home() const { return _agent.home(); }
  // The agent's "state" result, asked over a connection of its own.
  nlohmann::json state() const;
  // The foreground log of every agent of this world so far.
  std::string agentLog() const;
  // The sing-box processes the agents of this world run now.
  std::vector<int> runningTunnelPrograms() const;

  const std::filesystem::path& root() const { return _agent.root(); }
  // The tunnel configuration the agent wrote at its last connect.
  std::filesystem::path tunnelConfigFile() const { return _agent.program_data() / "QOR" / "runtime" / "config.json"; }

 private:
  void _writeStandIn();

  qor::testing::AgentProcess _agent;
  std::filesystem::path _standIns;
  std::string _savedPath;
};

}  // namespace qor::client::testing
