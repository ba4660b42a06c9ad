/*
 * Builds the "stats" reply from one snapshot of the connection state. Outside a connected period
 * it answers at once with the state's wire name and zero uptime. While connected it asks the
 * sources for the TUN interface name and then for that interface's counters, and turns either a
 * missing name or a failed read into an error text. The system sources connect these two lookups
 * to the tunnel configuration reader and the platform's interface counters.
 */
#include "ipc/tunnel_stats.h"

#include "sandbox/config/tunnel_config.h"

namespace qor::agent::ipc {
namespace {

nlohmann::json stats_result(const char* state, std::chrono::seconds uptime, const platform::InterfaceCounters& counters) {
  return {{"received_bytes", counters.received_bytes},
          {"sent_bytes", counters.sent_bytes},
          {"state", state},
          {"uptime_s", uptime.count()}};
}

}  // namespace

MethodOutcome TunnelStats::stats(ConnectionState::Clock::time_point now) const {
  const ConnectionState::Snapshot snapshot = state_->snapshot();
  const auto* connected = std::get_if<ConnectionState::Connected>(&snapshot);
  // Any state but Connected gets its wire name and default counters, and the sources are never
  // called.
  if (connected == nullptr) return stats_result(wire_name(snapshot), std::chrono::seconds(0), {});
  const auto tun = sources_.read_tun_interface();
  if (!tun) return std::unexpected(std::string("stats: the running profile names no tun interface"));
  auto counters = sources_.read_counters(*tun);
  if (!counters) return std::unexpected(std::move(counters.error()).context("stats").chain_text());
  return stats_result(wire_name(snapshot), uptime(*connected, now), *counters);
}

TunnelStatsSources system_tunnel_stats_sources() {
  return TunnelStatsSources{
      .read_tun_interface = [] { return config::read_tun_interface_name(); },
      .read_counters = [](std::string_view name) { return platform::read_interface_counters(name); },
  };
}

}  // namespace qor::agent::ipc
