/*
 * Unit tests of the text that the nft command builders produce, with no kernel involved.
 * filter_statements must turn each filter into rules of its layer's address family, or refuse it
 * with a nonzero code. The table name and batch text must carry no caller text except quoted
 * comments. rule_comments and expected_comments must agree on the order of comments in a listing.
 */
#include "qor/platform/linux/nft_commands.h"

#include <gtest/gtest.h>

namespace qor::platform::linux_impl::nft {
namespace {

// The display name holds quotes and a `flush ruleset` command, which must never show up in any
// batch built from these filters.
FilterDescription filter(FilterLayer layer, FilterAction action, std::vector<FilterCondition> conditions) {
  return FilterDescription{.key = random_guid_v4(),
                           .display_name = "QOR permit app: /tmp/\"; flush ruleset; \"",
                           .sublayer_key = random_guid_v4(),
                           .layer = layer,
                           .action = action,
                           .weight = 1,
                           .conditions = std::move(conditions)};
}

TEST(NftCommandsTest, EachFilterBecomesRulesOfItsFamily) {
  struct Case {
    FilterDescription filter;
    std::vector<std::string> statements;
  };
  // A block filter becomes two rules: TCP gets a reset and everything else gets an
  // admin-prohibited ICMP reject.
  const std::vector<Case> cases{
      {filter(FilterLayer::outbound_connect_v4, FilterAction::permit, {LoopbackCondition{}}),
       {"meta nfproto ipv4 meta oiftype loopback accept"}},
      {filter(FilterLayer::outbound_connect_v6, FilterAction::permit, {LocalInterfaceCondition{12}}),
       {"meta nfproto ipv6 oif 12 accept"}},
      {filter(FilterLayer::outbound_connect_v4, FilterAction::permit, {ApplicationCondition{group_application_id(4242)}}),
       {"meta nfproto ipv4 meta skgid 4242 accept"}},
      {filter(FilterLayer::outbound_connect_v6, FilterAction::block, {}),
       {"meta nfproto ipv6 meta l4proto tcp reject with tcp reset",
        "meta nfproto ipv6 reject with icmpx type admin-prohibited"}},
  };
  for (const Case& c : cases) {
    const auto statements = filter_statements(c.filter);
    ASSERT_TRUE(statements);
    EXPECT_EQ(*statements, c.statements);
  }
}

TEST(NftCommandsTest, ConditionsTheEngineCannotExpressAreRefused) {
  // Refused cases: an application id the engine did not produce, interface index 0, and index
  // 2^40; each must fail with a nonzero code.
  const std::string foreign = "app:/usr/bin/sing-box";
  for (const FilterCondition& condition :
       {FilterCondition{ApplicationCondition{ApplicationId{{foreign.begin(), foreign.end()}}}},
        FilterCondition{LocalInterfaceCondition{0}}, FilterCondition{LocalInterfaceCondition{1ull << 40}}}) {
    const auto statements = filter_statements(filter(FilterLayer::outbound_connect_v4, FilterAction::permit, {condition}));
    ASSERT_FALSE(statements);
    EXPECT_NE(statements.error().code, 0u);
  }
}

TEST(NftCommandsTest, CallerTextNeverReachesACommand) {
  const auto sublayer = random_guid_v4();
  const std::string table = table_name(sublayer);
  EXPECT_EQ(table, "qor_ks_" + sublayer.to_hex());
  EXPECT_NE(create_sublayer_batch(table, "QOR Agent kill-switch sublayer").find("comment \"QOR Agent kill-switch sublayer\""),
            std::string::npos);
  // A quote inside the comment must not let the rest become a command, so "flush" must not appear
  // in the batch at all.
  EXPECT_EQ(create_sublayer_batch(table, "x\"; flush ruleset").find("flush"), std::string::npos);

  const auto permit = filter(FilterLayer::outbound_connect_v4, FilterAction::permit, {LoopbackCondition{}});
  const std::vector<ChainEntry> entries{{.key = permit.key, .weight = 1, .statements = *filter_statements(permit)}};
  const std::string batch = rewrite_chain_batch(table, entries);
  EXPECT_EQ(batch.find("flush ruleset"), std::string::npos);
  // A rewrite flushes the chain and first re-adds an uncommented rule that accepts packets not
  // starting a new connection, then each statement with its filter key as comment.
  EXPECT_EQ(batch,
            "flush chain inet " + table + " output\n" + "add rule inet " + table + " output ct state != new accept\n" +
                "add rule inet " + table + " output meta nfproto ipv4 meta oiftype loopback accept comment \"" +
                permit.key.to_string() + "\"\n");
}

TEST(NftCommandsTest, ReadsRuleCommentsBackFromAListing) {
  const std::string listing = R"({"nftables": [{"metainfo": {"version": "1.0.6"}},
      {"chain": {"family": "inet", "table": "t", "name": "output"}},
      {"rule": {"handle": 2, "expr": []}},
      {"rule": {"handle": 3, "comment": "k1", "expr": []}},
      {"rule": {"handle": 4, "comment": "k2", "expr": []}}]})";
  // A rule without a comment reads as an empty string, so positions are kept; text that is not a
  // JSON listing yields nothing.
  EXPECT_EQ(rule_comments(listing), (std::vector<std::string>{"", "k1", "k2"}));
  EXPECT_FALSE(rule_comments("Error: no such table"));

  const Guid a = random_guid_v4();
  const Guid b = random_guid_v4();
  // The leading "" stands for the connection-state rule. Entries follow weight, highest first,
  // with one comment per statement, so b's two statements give two copies.
  EXPECT_EQ(expected_comments({{.key = a, .weight = 2, .statements = {"x"}}, {.key = b, .weight = 1, .statements = {"y", "z"}}}),
            (std::vector<std::string>{"", a.to_string(), b.to_string(), b.to_string()}));
}

TEST(NftCommandsTest, TheGroupApplicationIdRoundTrips) {
  EXPECT_EQ(application_group(group_application_id(0)), 0u);
  EXPECT_EQ(application_group(group_application_id(4294967294u)), 4294967294u);
  const std::string bad = "gid:12x";
  // Text with a trailing non-digit must not parse as a group.
  EXPECT_FALSE(application_group(ApplicationId{{bad.begin(), bad.end()}}));
}

}  // namespace
}  // namespace qor::platform::linux_impl::nft
