/*
 * Builds the kill switch's filter specs. Each rule is an IPv4 and IPv6 pair that differ only in
 * layer and usually in name, with the weight taken from FilterSet's constants. The specs carry no
 * keys; WfpEngine assigns those when it adds them.
 */
#include "wfp/kill_switch/filter_set.h"

namespace qor::agent::wfp {
namespace {

using platform::FilterAction;
using platform::FilterCondition;
using platform::FilterLayer;

// The same filter on both connect layers, IPv4 first.
std::array<FilterSpec, 2> both_layers(std::string name_v4, std::string name_v6, FilterAction action,
                                      std::uint64_t weight, std::vector<FilterCondition> conditions) {
  // conditions is copied into both specs rather than moved. Braced initializers run left to right,
  // so a move into the IPv4 spec would leave the IPv6 spec with an empty list.
  return {FilterSpec{.display_name = std::move(name_v4),
                     .layer = FilterLayer::outbound_connect_v4,
                     .action = action,
                     .weight = weight,
                     .conditions = conditions},
          FilterSpec{.display_name = std::move(name_v6),
                     .layer = FilterLayer::outbound_connect_v6,
                     .action = action,
                     .weight = weight,
                     .conditions = conditions}};
}

}  // namespace

std::array<FilterSpec, 2> FilterSet::loopback() {
  // The loopback condition takes no parameters, so the pair matches all loopback connections on
  // either layer.
  return both_layers("QOR permit loopback (v4)", "QOR permit loopback (v6)", FilterAction::permit, kLoopbackWeight,
                     {platform::LoopbackCondition{}});
}

std::array<FilterSpec, 2> FilterSet::tun_interface(const std::string& alias, platform::InterfaceId interface_id) {
  // The alias only goes into the display names; matching is by interface_id. A tunnel interface
  // that comes back under a new id therefore no longer matches these filters.
  return both_layers("QOR permit TUN iface v4: " + alias, "QOR permit TUN iface v6: " + alias, FilterAction::permit,
                     kTunInterfaceWeight, {platform::LocalInterfaceCondition{.interface_id = interface_id}});
}

std::array<FilterSpec, 2> FilterSet::tunnel_program(const std::filesystem::path& program,
                                                     const platform::ApplicationId& application) {
  // Unlike the other pairs, both filters share one name, built from the program path, so the layer
  // is the only thing telling them apart.
  const std::string name = "QOR permit app: " + program.string();
  return both_layers(name, name, FilterAction::permit, kTunnelProgramWeight,
                     {platform::ApplicationCondition{.application = application}});
}

std::array<FilterSpec, 2> FilterSet::block_all() {
  // An empty condition list matches every connection on the layer; only its low weight lets the
  // permits above be judged first.
  return both_layers("QOR block-all (v4)", "QOR block-all (v6)", FilterAction::block, kBlockAllWeight, {});
}

}  // namespace qor::agent::wfp
