#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qor::client {

// Adapting the backend's tunnel profile to how it runs on this machine. Pure functions over a
// copy: the given object is never changed. They touch only "inbounds", "outbounds", "route" and
// "dns"; list elements that are not objects stay where they are and are skipped. Keys keep their
// places; added keys go to the end. A top level that is not an object is taken as an empty one.
namespace profile_patch {

// One TUN inbound capturing all traffic (the proxy servers' own addresses excluded), a DNS hijack
// rule, a DNS outbound and, when the profile has none, a DNS section using `dohResolver`.
nlohmann::ordered_json forTun(const nlohmann::ordered_json& profile, const std::string& dohResolver);

// The profile's first local proxy inbound ("mixed", "http" or "socks") becomes the system proxy.
nlohmann::ordered_json forSystemProxy(const nlohmann::ordered_json& profile);

// The "server" addresses of the outbounds that are IP literals, first seen first, no repeats.
std::vector<std::string> collectOutboundServerIps(const nlohmann::ordered_json& outbounds);

// The tag of the first outbound that is not "direct", "block" or "dns" and has a tag.
std::optional<std::string> findProxyOutboundTag(const nlohmann::ordered_json& outbounds);

// A dotted IPv4 address with parts 0-255, or a text of hexadecimal digits and colons with at least
// one colon. Host names, ports, brackets, zones and embedded IPv4 parts are refused.
bool isIpLiteral(const std::string& text);

// The TUN interface name written by forTun; the agent path replaces it per connection.
inline constexpr const char* kTunInterfaceName = "qor-tun";

}  // namespace profile_patch
}  // namespace qor::client
