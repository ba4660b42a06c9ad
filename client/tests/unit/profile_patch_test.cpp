/*
 * Exercises the pure JSON rewrites applied to a proxy profile. forTun swaps the inbounds for one
 * TUN inbound and adds route, outbound and DNS pieces. forSystemProxy flags one local proxy
 * inbound, and isIpLiteral decides which server values count as addresses. tun_interface_name
 * builds interface names and applies them. Each patch is called on a const profile and compared
 * with a copy taken beforehand, and results are compared as dumped ordered_json, so key order is
 * checked too.
 */
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "core/vpn/profile_patch.h"
#include "core/vpn/tun_interface_name.h"
#include "qt_print.h"

namespace qor::client {
namespace {

using OrderedJson = nlohmann::ordered_json;
namespace patch = profile_patch;

// Passed as the resolver; the expected dns sections show it copied verbatim into the remote
// server's address.
const std::string kResolver = "https://9.9.9.9/dns-query";

OrderedJson parse(const char* text) { return OrderedJson::parse(text); }

// One forTun case: a profile text and the top-level members to compare; members not listed are not
// checked.
struct TunCase {
  const char* name;
  const char* profile;
  // Members of the result compared as a whole (by their dumped text, so order counts).
  std::vector<std::pair<const char*, const char*>> expected;
};

TEST(ProfilePatch, TunPatchCases) {
  const std::vector<TunCase> cases = {
      {"two inbounds become the one TUN inbound; server IPs excluded once, host names and bad IPs skipped",
       R"({"inbounds":[{"type":"mixed","listen_port":2080},{"type":"tun"}],
           "outbounds":[{"type":"vless","tag":"proxy","server":"203.0.113.5"},{"type":"vless","server":"203.0.113.5"},
                        {"server":"gw.example.com"},{"server":"256.1.1.1"},{"server":"1.2.3"},{"server":"2001:db8::1"},
                        "not an object",{"type":"direct","tag":"direct"}]})",
       {{"inbounds",
         R"([{"type":"tun","tag":"tun-in","interface_name":"qor-tun","mtu":1500,"address":["172.18.0.1/30"],)"
         R"("auto_route":true,"strict_route":true,"stack":"gvisor","sniff":true,"endpoint_independent_nat":true,)"
         R"("route_exclude_address":["203.0.113.5/32","2001:db8::1/32"]}])"},
        {"outbounds",
         R"([{"type":"vless","tag":"proxy","server":"203.0.113.5"},{"type":"vless","server":"203.0.113.5"},)"
         R"({"server":"gw.example.com"},{"server":"256.1.1.1"},{"server":"1.2.3"},{"server":"2001:db8::1"},)"
         R"("not an object",{"type":"direct","tag":"direct"},{"type":"dns","tag":"dns-out"}])"},
        {"route", R"({"auto_detect_interface":true,"rules":[{"protocol":"dns","outbound":"dns-out"}]})"},
        {"dns",
         R"({"servers":[{"tag":"remote","address":"https://9.9.9.9/dns-query","detour":"proxy"}],)"
         R"("strategy":"ipv4_only","final":"remote"})"}}},
      {"host names only: no exclusion list; no proxy outbound: DNS goes direct",
       R"({"outbounds":[{"type":"direct","tag":"d","server":"example.org"},{"type":"block","tag":"b"}]})",
       {{"inbounds",
         R"([{"type":"tun","tag":"tun-in","interface_name":"qor-tun","mtu":1500,"address":["172.18.0.1/30"],)"
         R"("auto_route":true,"strict_route":true,"stack":"gvisor","sniff":true,"endpoint_independent_nat":true}])"},
        {"dns",
         R"({"servers":[{"tag":"remote","address":"https://9.9.9.9/dns-query","detour":"direct"}],)"
         R"("strategy":"ipv4_only","final":"remote"})"}}},
      {"an existing hijack rule keeps the rules in order; an own dns-out and dns section stay as they are",
       R"({"route":{"final":"proxy","rules":[{"ip_is_private":true,"outbound":"direct"},
                                             {"protocol":"dns","outbound":"dns-out"}]},
           "outbounds":[{"type":"dns","tag":"dns-out"},{"tag":"untyped"}],
           "dns":{"servers":[{"address":"local"}]}})",
       {{"route",
         R"({"final":"proxy","rules":[{"ip_is_private":true,"outbound":"direct"},)"
         R"({"protocol":"dns","outbound":"dns-out"}],"auto_detect_interface":true})"},
        {"outbounds", R"([{"type":"dns","tag":"dns-out"},{"tag":"untyped"}])"},
        {"dns", R"({"servers":[{"address":"local"}]})"}}},
      {"a missing hijack rule goes in front; non-object rules stay",
       R"({"route":{"rules":[{"outbound":"direct"},7]},"outbounds":[{"tag":"untyped"}]})",
       {{"route",
         R"({"rules":[{"protocol":"dns","outbound":"dns-out"},{"outbound":"direct"},7],"auto_detect_interface":true})"},
        {"dns",
         R"({"servers":[{"tag":"remote","address":"https://9.9.9.9/dns-query","detour":"untyped"}],)"
         R"("strategy":"ipv4_only","final":"remote"})"}}},
  };
  // The copy taken before patching is compared at the end, so a patch that edited its input in
  // place would fail that check.
  for (const auto& testCase : cases) {
    const OrderedJson profile = parse(testCase.profile);
    const OrderedJson before = profile;
    const OrderedJson patched = patch::forTun(profile, kResolver);
    for (const auto& [member, text] : testCase.expected) {
      ASSERT_TRUE(patched.contains(member)) << testCase.name << ": " << member;
      // Both sides go through parse and dump, so whitespace in the expected text does not matter
      // but member order does.
      EXPECT_EQ(patched[member].dump(), parse(text).dump()) << testCase.name << ": " << member;
    }
    EXPECT_EQ(profile, before) << testCase.name << ": the caller's object changed";
  }
}

TEST(ProfilePatch, TunPatchKeepsReplacedKeysInPlaceAndAddsNewOnesAtTheEnd) {
  // Keys already present keep their positions (inbounds stays second), while route, outbounds and
  // dns, absent here, are appended in that order.
  const OrderedJson patched = patch::forTun(parse(R"({"log":{},"inbounds":[],"experimental":{}})"), kResolver);
  std::vector<std::string> keys;
  for (const auto& [key, value] : patched.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"log", "inbounds", "experimental", "route", "outbounds", "dns"}));
}

TEST(ProfilePatch, SystemProxyMarksOnlyTheFirstLocalProxyInbound) {
  // In the first row the tun inbound and the non-object "x" are passed over, the http inbound is
  // marked and the later socks one is left alone. An object under inbounds, or no inbounds at all,
  // leaves the profile as it was.
  const struct {
    const char* profile;
    const char* expected;
  } cases[] = {
      {R"({"inbounds":[{"type":"tun"},"x",{"type":"http"},{"type":"socks"}],"dns":{"a":1}})",
       R"({"inbounds":[{"type":"tun"},"x",{"type":"http","set_system_proxy":true},{"type":"socks"}],"dns":{"a":1}})"},
      {R"({"inbounds":[{"type":"tun"}]})", R"({"inbounds":[{"type":"tun"}]})"},
      {R"({"inbounds":{"type":"mixed"}})", R"({"inbounds":{"type":"mixed"}})"},
      {R"({"outbounds":[]})", R"({"outbounds":[]})"},
  };
  for (const auto& testCase : cases) {
    const OrderedJson profile = parse(testCase.profile);
    const OrderedJson before = profile;
    EXPECT_EQ(patch::forSystemProxy(profile).dump(), parse(testCase.expected).dump()) << testCase.profile;
    EXPECT_EQ(profile, before) << testCase.profile;
  }
}

TEST(ProfilePatch, IpLiterals) {
  // Accepted are the all-zero IPv4 and IPv6 forms and upper-case hex.
  for (const char* accepted : {"0.0.0.0", "203.0.113.5", "255.255.255.255", "2001:db8::1", "::", "FE80::1"}) {
    EXPECT_TRUE(patch::isIpLiteral(accepted)) << accepted;
  }
  // Refused are out-of-range or miscounted octets, IPv4-mapped IPv6, zone ids, brackets, ports,
  // the empty string and an octet containing a non-ASCII character.
  for (const char* refused : {"256.1.1.1", "1.2.3", "1.2.3.4.5", "1.2.3.1000", "example.org", "::ffff:1.2.3.4",
                              "fe80::1%eth0", "[::1]", "1.2.3.4:443", "", "٣.1.1.1"}) {
    EXPECT_FALSE(patch::isIpLiteral(refused)) << refused;
  }
}

TEST(TunInterfaceName, SixHexDigitsAndOnlyTheFirstInboundRenamed) {
  // 41977 is 0xa3f9, zero-padded to six hex digits; 16777214 is 0xfffffe, the six-digit form of
  // one below 2^24.
  EXPECT_EQ(tun_interface_name::forNumber(41977), QStringLiteral("qor-tun-00a3f9"));
  EXPECT_EQ(tun_interface_name::forNumber(16777214), QStringLiteral("qor-tun-fffffe"));
  EXPECT_TRUE(tun_interface_name::random().contains(QRegularExpression(QStringLiteral("^qor-tun-[0-9a-f]{6}$"))));

  // Only the first inbound's interface_name is replaced; the second, empty inbound gets no name.
  const OrderedJson renamed = tun_interface_name::applied(parse(R"({"inbounds":[{"interface_name":"qor-tun"},{}]})"),
                                                   QStringLiteral("qor-tun-00a3f9"));
  EXPECT_EQ(renamed["inbounds"].dump(), R"([{"interface_name":"qor-tun-00a3f9"},{}])");
  // An empty inbounds array, a non-object first inbound or no inbounds at all come back equal to
  // the input.
  for (const char* untouched : {R"({"inbounds":[]})", R"({"inbounds":["tun"]})", R"({"outbounds":[]})"}) {
    EXPECT_EQ(tun_interface_name::applied(parse(untouched), QStringLiteral("qor-tun-000001")), parse(untouched));
  }
}

}  // namespace
}  // namespace qor::client
