#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qor/error.h"
#include "qor/platform/filter_engine.h"
#include "runtime/async_mutex.h"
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
  // engaged already it stays as it is, unless the tunnel's interface has moved (the tunnel came up
  // again under another name or index): then a new one is built first and the old one removed
  // after, so traffic stays blocked throughout. Returns the targets resolved for this request.
  asio::awaitable<Result<KillSwitchTargets>> engage(KillSwitchTargets requested);

  // Removes the kill switch when one is in place; a call without one only logs a warning.
  asio::awaitable<void> disengage();

  bool is_engaged() const;

 private:
  KillSwitchTargets resolve(KillSwitchTargets requested) const;
  // An interface is named that exists but the engaged kill switch does not let through.
  bool tunnel_interface_moved(const KillSwitchTargets& targets) const;

  const KillSwitchSources sources_;
  // Guards `engaged_` and is held across a whole build, so two engage requests never build two
  // kill switches; waiting for it suspends the request, not a worker thread.
  AsyncMutex lock_;
  std::optional<KillSwitch> engaged_;
  // Whether `engaged_` is set, for readers that cannot wait for the lock (the "state" request).
  std::atomic<bool> engaged_flag_ = false;
};

}  // namespace qor::agent::wfp
