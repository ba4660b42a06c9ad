/*
 * Works on a copy of the backend's sing-box profile JSON for the two local modes. forTun replaces
 * all inbounds with one TUN inbound that routes around the proxy servers' own IP addresses. It
 * then makes sure a DNS hijack rule leads the route rules, that a dns-out outbound exists and that
 * a DNS section exists, whose resolver detours through the first proxy outbound. forSystemProxy
 * only flags the first local proxy inbound. The helpers treat a missing or wrongly typed member as
 * absent instead of failing.
 */
#include "core/vpn/profile_patch.h"

#include <algorithm>
#include <regex>

namespace qor::client::profile_patch {
namespace {

using Json = nlohmann::ordered_json;

// Checks shape only; the range of each part is checked in isIpLiteral.
const std::regex kDottedQuad(R"(^([0-9]{1,3}\.){3}[0-9]{1,3}$)");
const std::regex kHexAndColons(R"(^[0-9a-fA-F:]+$)");

Json objectCopy(const Json& profile) { return profile.is_object() ? profile : Json::object(); }

bool textMember(const Json& object, const char* name, const char* expected) {
  const auto member = object.find(name);
  // A member counts only when it is a string equal to the expected text; a number or a missing
  // member never matches.
  return member != object.end() && member->is_string() && member->get_ref<const std::string&>() == expected;
}

Json tunInbound(const std::vector<std::string>& excluded) {
  Json inbound{{"type", "tun"},
               {"tag", "tun-in"},
               {"interface_name", kTunInterfaceName},
               {"mtu", 1500},
               {"address", Json::array({"172.18.0.1/30"})},
               {"auto_route", true},
               {"strict_route", true},
               {"stack", "gvisor"},
               {"sniff", true},
               {"endpoint_independent_nat", true}};
  if (!excluded.empty()) {
    Json addresses = Json::array();
    for (const auto& address : excluded) addresses.push_back(address + "/32");
    inbound["route_exclude_address"] = std::move(addresses);
  }
  return inbound;
}

bool isDnsHijackRule(const Json& rule) {
  return rule.is_object() && textMember(rule, "protocol", "dns") && textMember(rule, "outbound", "dns-out");
}

void addDnsHijackRule(Json& profile) {
  // A route or rules member of the wrong type is replaced, not merged.
  Json route = profile.contains("route") && profile["route"].is_object() ? profile["route"] : Json::object();
  route["auto_detect_interface"] = true;
  Json rules = route.contains("rules") && route["rules"].is_array() ? route["rules"] : Json::array();
  // Inserted at the front so DNS queries are caught before any profile rule can send them
  // elsewhere; an existing matching rule is left where it is.
  if (std::none_of(rules.begin(), rules.end(), isDnsHijackRule)) {
    rules.insert(rules.begin(), Json{{"protocol", "dns"}, {"outbound", "dns-out"}});
  }
  route["rules"] = std::move(rules);
  profile["route"] = std::move(route);
}

void addDnsOutbound(Json& profile) {
  Json outbounds = profile.contains("outbounds") && profile["outbounds"].is_array() ? profile["outbounds"] : Json::array();
  const bool present = std::any_of(outbounds.begin(), outbounds.end(),
                                   [](const Json& outbound) { return outbound.is_object() && textMember(outbound, "tag", "dns-out"); });
  if (present) return;
  outbounds.push_back(Json{{"type", "dns"}, {"tag", "dns-out"}});
  profile["outbounds"] = std::move(outbounds);
}

void addDnsSection(Json& profile, const std::string& dohResolver) {
  // An existing DNS object is kept as it is; only a missing or non-object one is replaced.
  if (profile.contains("dns") && profile["dns"].is_object()) return;
  const auto detour = findProxyOutboundTag(profile.contains("outbounds") ? profile["outbounds"] : Json());
  // The remote resolver goes through the first proxy outbound, or through "direct" when the
  // profile has none.
  profile["dns"] = Json{{"servers", Json::array({Json{{"tag", "remote"},
                                                      {"address", dohResolver},
                                                      {"detour", detour.value_or("direct")}}})},
                        {"strategy", "ipv4_only"},
                        {"final", "remote"}};
}

}  // namespace

bool isIpLiteral(const std::string& text) {
  if (std::regex_match(text, kDottedQuad)) {
    std::size_t start = 0;
    while (start <= text.size()) {
      const auto end = std::min(text.find('.', start), text.size());
      if (std::stoi(text.substr(start, end - start)) > 255) return false;
      start = end + 1;
    }
    return true;
  }
  // Example: "fe80::1" passes; "example.com:443" fails on its letters and dot.
  return text.find(':') != std::string::npos && std::regex_match(text, kHexAndColons);
}

std::vector<std::string> collectOutboundServerIps(const Json& outbounds) {
  std::vector<std::string> addresses;
  if (!outbounds.is_array()) return addresses;
  for (const auto& outbound : outbounds) {
    if (!outbound.is_object()) continue;
    const auto server = outbound.find("server");
    if (server == outbound.end() || !server->is_string()) continue;
    const auto& address = server->get_ref<const std::string&>();
    if (address.empty() || !isIpLiteral(address)) continue;
    // A linear lookup keeps first-seen order while dropping repeats.
    if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
  }
  return addresses;
}

std::optional<std::string> findProxyOutboundTag(const Json& outbounds) {
  if (!outbounds.is_array()) return std::nullopt;
  for (const auto& outbound : outbounds) {
    if (!outbound.is_object()) continue;
    if (textMember(outbound, "type", "direct") || textMember(outbound, "type", "block") ||
        textMember(outbound, "type", "dns")) {
      continue;
    }
    const auto tag = outbound.find("tag");
    if (tag != outbound.end() && tag->is_string() && !tag->get_ref<const std::string&>().empty()) {
      return tag->get<std::string>();
    }
  }
  return std::nullopt;
}

Json forTun(const Json& profile, const std::string& dohResolver) {
  Json patched = objectCopy(profile);
  const auto excluded = collectOutboundServerIps(patched.contains("outbounds") ? patched["outbounds"] : Json());
  patched["inbounds"] = Json::array({tunInbound(excluded)});
  addDnsHijackRule(patched);
  addDnsOutbound(patched);
  addDnsSection(patched, dohResolver);
  return patched;
}

Json forSystemProxy(const Json& profile) {
  Json patched = objectCopy(profile);
  if (!patched.contains("inbounds") || !patched["inbounds"].is_array()) return patched;
  for (auto& inbound : patched["inbounds"]) {
    if (!inbound.is_object()) continue;
    if (textMember(inbound, "type", "mixed") || textMember(inbound, "type", "http") ||
        textMember(inbound, "type", "socks")) {
      inbound["set_system_proxy"] = true;
      // Only the first match is flagged; later proxy inbounds are left as they are.
      break;
    }
  }
  return patched;
}

}  // namespace qor::client::profile_patch
