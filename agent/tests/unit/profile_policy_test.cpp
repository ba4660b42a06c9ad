/*
 * Checks confine_profile, which takes a parsed profile and the tunnel folder. It returns either
 * the profile, with the program's own file paths redirected into that folder, or an error whose
 * chain_text names the offending member by its JSON path. The table test pairs each profile text
 * with its exact refusal, or with nothing, in which case the result must equal the input. The
 * other tests cover paths that are rewritten rather than refused, and inputs that pass through
 * untouched.
 */
#include "sandbox/config/profile_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qor::agent::config {
namespace {

using nlohmann::json;

// File paths in a profile must lie strictly inside this folder, and the refusal messages quote it
// verbatim.
const std::filesystem::path kTunnelFolder = "/var/lib/QOR/runtime/tunnel";

// One row of the table: a label that identifies the row in failure messages, the profile as JSON
// text, and the expected refusal.
struct PolicyCase {
  const char* what;
  const char* profile;
  // The refusal, or nothing when the profile passes.
  std::optional<std::string> refusal;
};

// Every option of the reference that reaches files, listeners or control APIs, and the ordinary
// options that look like them but are not.
const PolicyCase kCases[] = {
    // Control APIs and servers of their own.
    {"clash API", R"({"experimental": {"clash_api": {"external_controller": "127.0.0.1:9090"}}})",
     "profile refused: experimental.clash_api opens a control API"},
    {"V2Ray API", R"({"experimental": {"v2ray_api": {"listen": "127.0.0.1:8080"}}})",
     "profile refused: experimental.v2ray_api opens a control API"},
    {"debug listener", R"({"experimental": {"debug": {"listen": "127.0.0.1:6060"}}})",
     "profile refused: experimental.debug.listen opens a control API"},
    {"debug settings", R"({"experimental": {"debug": {"gc_percent": 50}}})", std::nullopt},
    {"services", R"({"services": [{"type": "resolved", "listen": "127.0.0.53"}]})",
     "profile refused: services runs servers and control APIs"},
    {"certificate providers", R"({"certificate_providers": [{"type": "acme", "domain": ["example.org"]}]})",
     "profile refused: certificate_providers obtains certificates with listeners and folders of its own"},
    {"ACME in an inbound's TLS",
     R"({"inbounds": [{"type": "trojan", "listen": "127.0.0.1", "tls": {"acme": {"domain": ["example.org"]}}}]})",
     "profile refused: inbounds[0].tls.acme listens for certificate challenges and keeps a certificate folder"},
    {"network namespace", R"({"outbounds": [{"type": "direct", "netns": "/proc/1/ns/net"}]})",
     "profile refused: outbounds[0].netns enters another network namespace"},
    {"Tailscale node", R"({"endpoints": [{"type": "tailscale", "ssh_server": true}]})",
     "profile refused: endpoints[0].type is a node that serves the peers of another network"},
    // Listeners.
    {"inbound on every address", R"({"inbounds": [{"type": "mixed", "listen": "0.0.0.0", "listen_port": 2080}]})",
     "profile refused: inbounds[0].listen is \"0.0.0.0\", not a loopback address"},
    {"inbound on IPv6's every address", R"({"inbounds": [{"type": "socks", "listen": "::", "listen_port": 1080}]})",
     "profile refused: inbounds[0].listen is \"::\", not a loopback address"},
    {"inbound on a LAN address", R"({"inbounds": [{"type": "http", "listen": "192.168.1.10", "listen_port": 80}]})",
     "profile refused: inbounds[0].listen is \"192.168.1.10\", not a loopback address"},
    {"port without an address", R"({"inbounds": [{"type": "mixed", "listen_port": 2080}]})",
     "profile refused: inbounds[0].listen_port listens on every address: no loopback \"listen\" beside it"},
    {"WireGuard endpoint", R"({"endpoints": [{"type": "wireguard", "peers": [{"address": "203.0.113.5"}]}]})",
     std::nullopt},
    {"WireGuard endpoint's fixed port", R"({"endpoints": [{"type": "wireguard", "listen_port": 51820}]})",
     "profile refused: endpoints[0].listen_port listens on every address: no loopback \"listen\" beside it"},
    {"inbounds on loopback",
     R"({"inbounds": [{"type": "mixed", "listen": "127.0.0.1", "listen_port": 2080},
                      {"type": "socks", "listen": "::1", "listen_port": 1080}]})",
     std::nullopt},
    // Files.
    {"log into root's home", R"({"log": {"output": "/root/.bashrc"}})",
     "profile refused: log.output names \"/root/.bashrc\", outside the tunnel folder /var/lib/QOR/runtime/tunnel"},
    {"a path that would start a log line of its own", R"({"log": {"output": "/tmp/x\n ERROR qor_agent::service: forged"}})",
     "profile refused: log.output names \"/tmp/x\\n ERROR qor_agent::service: forged\", outside the tunnel folder "
     "/var/lib/QOR/runtime/tunnel"},
    {"log relative to the working folder", R"({"log": {"output": "box.log"}})",
     "profile refused: log.output names \"box.log\", outside the tunnel folder /var/lib/QOR/runtime/tunnel"},
    {"log out of the folder with ..", R"({"log": {"output": "/var/lib/QOR/runtime/tunnel/../../../../etc/passwd"}})",
     "profile refused: log.output names \"/var/lib/QOR/runtime/tunnel/../../../../etc/passwd\", outside the tunnel "
     "folder /var/lib/QOR/runtime/tunnel"},
    {"log to the tunnel folder itself", R"({"log": {"output": "/var/lib/QOR/runtime/tunnel"}})",
     "profile refused: log.output names \"/var/lib/QOR/runtime/tunnel\", outside the tunnel folder "
     "/var/lib/QOR/runtime/tunnel"},
    {"log inside the tunnel folder, or to standard error",
     R"({"log": {"level": "info", "output": "/var/lib/QOR/runtime/tunnel/box.log"}, "dns": {"servers": [{"path": ""}]}})",
     std::nullopt},
    {"local rule set", R"({"route": {"rule_set": [{"type": "local", "tag": "x", "path": "/etc/shadow"}]}})",
     "profile refused: route.rule_set[0].path names \"/etc/shadow\", outside the tunnel folder "
     "/var/lib/QOR/runtime/tunnel"},
    {"remote rule set", R"({"route": {"rule_set": [{"type": "remote", "tag": "x", "url": "https://example.org/x.srs"}]}})",
     std::nullopt},
    {"hosts files", R"({"dns": {"servers": [{"type": "hosts", "path": ["/var/lib/QOR/runtime/tunnel/h", "/etc/hosts"]}]}})",
     "profile refused: dns.servers[0].path names \"/etc/hosts\", outside the tunnel folder /var/lib/QOR/runtime/tunnel"},
    {"TLS key of an inbound",
     R"({"inbounds": [{"type": "trojan", "listen": "127.0.0.1", "tls": {"key_path": "/etc/ssl/private/host.key"}}]})",
     "profile refused: inbounds[0].tls.key_path names \"/etc/ssl/private/host.key\", outside the tunnel folder "
     "/var/lib/QOR/runtime/tunnel"},
    {"TLS certificate of an outbound", R"({"outbounds": [{"type": "vless", "tls": {"certificate_path": "/root/ca.pem"}}]})",
     "profile refused: outbounds[0].tls.certificate_path names \"/root/ca.pem\", outside the tunnel folder "
     "/var/lib/QOR/runtime/tunnel"},
    {"SSH key", R"({"outbounds": [{"type": "ssh", "private_key_path": "/root/.ssh/id_ed25519"}]})",
     "profile refused: outbounds[0].private_key_path names \"/root/.ssh/id_ed25519\", outside the tunnel folder "
     "/var/lib/QOR/runtime/tunnel"},
    {"a program's data folder", R"({"outbounds": [{"type": "tor", "data_directory": "/etc"}]})",
     "profile refused: outbounds[0].data_directory names \"/etc\", outside the tunnel folder /var/lib/QOR/runtime/tunnel"},
    {"trusted certificates", R"({"certificate": {"store": "system", "certificate_path": ["/etc/shadow"]}})",
     "profile refused: certificate.certificate_path names \"/etc/shadow\", outside the tunnel folder "
     "/var/lib/QOR/runtime/tunnel"},
    // What only looks like a file or a listener.
    {"WebSocket path and inline certificate",
     R"({"outbounds": [{"type": "vless", "server": "203.0.113.5", "transport": {"type": "ws", "path": "/ws"},
                        "tls": {"enabled": true, "certificate": ["-----BEGIN CERTIFICATE-----"]}}]})",
     std::nullopt},
    {"members the program does not know", R"({"fake_singbox": {"pid_file": "/tmp/x"}, "x_path": "/etc/shadow"})",
     std::nullopt},
};

// Refusals read "profile refused: " plus the member's path, with array indices in brackets, then
// the reason with the offending value quoted in JSON form. Per the table, relative paths, ".."
// escapes and the folder itself are all refused, and a newline in a path is shown escaped, so it
// cannot start a log line. Listeners must name a loopback address, and a listen_port with no
// listen beside it is refused. Lookalikes pass: a WebSocket path, an inline certificate and
// unknown members.
TEST(ProfilePolicyTest, RefusesWhatReachesBeyondTheTunnel) {
  for (const PolicyCase& c : kCases) {
    const json profile = json::parse(c.profile);
    // Both sides of the comparisons below are parsed JSON, so they compare by value, not by
    // formatting.
    const auto confined = confine_profile(profile, kTunnelFolder);
    if (c.refusal) {
      // ASSERT ends the loop at the first wrong verdict, before the error or value of the wrong
      // alternative is read.
      ASSERT_FALSE(confined) << c.what;
      EXPECT_EQ(confined.error().chain_text(), *c.refusal) << c.what;
    } else {
      // The streamed message is evaluated only when the assertion fails, so error() is read only
      // when the profile was refused.
      ASSERT_TRUE(confined) << c.what << ": " << confined.error().chain_text();
      // A passing profile must come back unchanged, not merely accepted.
      EXPECT_EQ(*confined, profile) << c.what;
    }
  }
}

TEST(ProfilePolicyTest, PointsTheProgramsOwnFilesIntoTheTunnelFolder) {
  // The cache file's path lies outside the folder yet is rewritten rather than refused. geoip has
  // no path at all, and geosite has a relative one.
  const json profile = json::parse(R"({
    "experimental": {"cache_file": {"enabled": true, "path": "/etc/cron.d/job"}},
    "route": {"geoip": {"download_url": "https://example.org/geoip.db"}, "geosite": {"path": "geosite.db"}}})");
  const auto confined = confine_profile(profile, kTunnelFolder);
  ASSERT_TRUE(confined) << confined.error().chain_text();
  // Each gets a fixed name in the tunnel folder, cache.db, geoip.db or geosite.db, whatever path
  // was given. download_url is kept as it was.
  EXPECT_EQ(*confined, json::parse(R"({
    "experimental": {"cache_file": {"enabled": true, "path": "/var/lib/QOR/runtime/tunnel/cache.db"}},
    "route": {"geoip": {"download_url": "https://example.org/geoip.db", "path": "/var/lib/QOR/runtime/tunnel/geoip.db"},
              "geosite": {"path": "/var/lib/QOR/runtime/tunnel/geosite.db"}}})"));
  // Without a cache file there is nothing to point anywhere.
  const json no_cache{{"experimental", json::object()}};
  // An experimental object without cache_file gains no cache entry.
  EXPECT_EQ(*confine_profile(no_cache, kTunnelFolder), no_cache);
}

// A tun profile with no listeners and no file paths passes unchanged.
TEST(ProfilePolicyTest, TheAppsTunProfileAndValuesThatAreNoProfilePassUnchanged) {
  // As the desktop app prepares it for the agent.
  const json prepared = json::parse(R"({
    "inbounds": [{"type": "tun", "tag": "tun-in", "interface_name": "qor-tun-00a3f9", "mtu": 1500,
                  "address": ["172.18.0.1/30"], "auto_route": true, "strict_route": true, "stack": "gvisor",
                  "sniff": true, "endpoint_independent_nat": true, "route_exclude_address": ["203.0.113.5/32"]}],
    "outbounds": [{"type": "vless", "tag": "proxy", "server": "203.0.113.5", "server_port": 443},
                  {"type": "direct", "tag": "direct"}, {"type": "dns", "tag": "dns-out"}],
    "route": {"auto_detect_interface": true, "rules": [{"protocol": "dns", "outbound": "dns-out"}]},
    "dns": {"servers": [{"tag": "remote", "address": "https://1.1.1.1/dns-query", "detour": "proxy"}],
            "strategy": "ipv4_only", "final": "remote"}})");
  EXPECT_EQ(*confine_profile(prepared, kTunnelFolder), prepared);
  // Values that are not objects, such as null or a string, are returned as they are rather than
  // refused.
  EXPECT_EQ(*confine_profile(nullptr, kTunnelFolder), nullptr);
  EXPECT_EQ(*confine_profile("text", kTunnelFolder), "text");
}

}  // namespace
}  // namespace qor::agent::config
