#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qor/error.h"
#include "qor/platform/filter_engine.h"
#include "wfp/kill_switch/kill_switch.h"

namespace qor::agent::wfp {

// What a kill switch lets through besides loopback: the tunnel program's file and the tunnel's
// interface, each when known.
struct KillSwitchTargets {
  std::optional<std::string> singbox_path;
  std::optional<std::string> tun_iface_alias;
};

// Where the controller finds the engine and, when a request names none, the default targets.
struct KillSwitchSources {
  std::shared_ptr<platform::FilterEngine> engine;
  std::function<std::optional<std::filesystem::path>()> locate_tunnel_program;
  std::function<std::optional<std::string>()> read_tun_alias;
};

// The single owner of the agent's kill switch: at most one is engaged at a time. The kill switch
// is independent of the tunnel; it stays until disengaged or the agent stops.
class KillSwitchController {
 public:
  explicit KillSwitchController(KillSwitchSources sources) : sources_(std::move(sources)) {}

  // Engages with the requested targets, filling what is missing from the sources. When one is
  // engaged already it stays as it is. Returns the targets resolved for this request.
  asio::awaitable<Result<KillSwitchTargets>> engage(KillSwitchTargets requested);

  // Removes the kill switch when one is in place; a call without one only logs a warning.
  asio::awaitable<void> disengage();

  bool is_engaged() const;

 private:
  KillSwitchTargets resolve(KillSwitchTargets requested) const;

  const KillSwitchSources sources_;
  // Held across a whole build: two engage requests never build two kill switches. The build is
  // synchronous, so the lock is never held across a suspension.
  mutable std::mutex mutex_;
  std::optional<KillSwitch> engaged_;
};

}  // namespace qor::agent::wfp
