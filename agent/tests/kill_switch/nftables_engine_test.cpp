// The nftables engine against the kernel, inside a network namespace made by the test.
#include "qor/platform/linux/nftables_filter_engine.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "netns_world.h"
#include "qor/platform/linux/nft_commands.h"

namespace qor::platform::linux_impl {
namespace {

using testing::NetnsWorld;
using testing::run_command;

// Each test runs as root inside a fresh NetnsWorld, so its nft tables exist only in the home
// namespace and go away with it; machines without root, `ip netns` or `nft` skip instead of
// failing.
class NftablesEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto reason = NetnsWorld::unavailable_reason()) GTEST_SKIP() << *reason;
    // world_ is optional so a skipped test builds no namespaces; emplace moves this process into
    // home before any nft command runs.
    world_.emplace();
    ASSERT_TRUE(world_->ok()) << world_->error();
  }

  FilterDescription filter(const Guid& sublayer, std::uint64_t weight, FilterLayer layer, FilterAction action,
                           std::vector<FilterCondition> conditions) {
    return FilterDescription{.key = random_guid_v4(),
                             .display_name = "test filter",
                             .sublayer_key = sublayer,
                             .layer = layer,
                             .action = action,
                             .weight = weight,
                             .conditions = std::move(conditions)};
  }

  // Lists the output chain as JSON and returns each rule's comment in order; an unparsable listing
  // becomes one marker entry, so the comparison fails visibly.
  static std::vector<std::string> chain_comments(const Guid& sublayer) {
    const auto listed = run_command({"nft", "-j", "list", "chain", "inet", nft::table_name(sublayer), "output"});
    return nft::rule_comments(listed.output).value_or(std::vector<std::string>{"<unreadable listing>"});
  }

  std::optional<NetnsWorld> world_;
};

TEST_F(NftablesEngineTest, RulesFollowTheWeightsAndDeletingEverythingLeavesNoTrace) {
  // 4242 is the group that application filters match; the listing below must show it as `meta
  // skgid 4242`.
  NftablesFilterEngine engine(4242);
  auto session = engine.open_session();
  ASSERT_TRUE(session);
  const Guid sublayer = random_guid_v4();
  ASSERT_TRUE((*session)->add_sublayer({.key = sublayer, .display_name = "QOR Agent kill-switch sublayer", .weight = 0x1000}));

  const auto lo = engine.interface_id("lo");
  ASSERT_TRUE(lo);
  const auto application = engine.application_id("/usr/bin/true");
  ASSERT_TRUE(application);
  // Added out of order: the chain must still list them by weight, highest first.
  const auto block = filter(sublayer, 0x1000, FilterLayer::outbound_connect_v4, FilterAction::block, {});
  const auto loopback = filter(sublayer, 0xFFFE0000, FilterLayer::outbound_connect_v6, FilterAction::permit, {LoopbackCondition{}});
  const auto program = filter(sublayer, 0xFFFD0000, FilterLayer::outbound_connect_v4, FilterAction::permit,
                              {ApplicationCondition{*application}});
  const auto interface = filter(sublayer, 0xFFFD8000, FilterLayer::outbound_connect_v4, FilterAction::permit,
                                {LocalInterfaceCondition{*lo}});
  for (const auto* added : {&block, &loopback, &program, &interface}) {
    const auto result = (*session)->add_filter(*added);
    ASSERT_TRUE(result) << result.error().description;
  }
  const auto key = [](const FilterDescription& f) { return f.key.to_string(); };
  // First the uncommented connection-state rule. Then loopback (0xFFFE0000), interface
  // (0xFFFD8000) and program (0xFFFD0000) by falling weight. Block (0x1000) comes twice because it
  // yields a TCP reset rule and a general reject rule.
  EXPECT_EQ(chain_comments(sublayer),
            (std::vector<std::string>{"", key(loopback), key(interface), key(program), key(block), key(block)}));
  const std::string listing = run_command({"nft", "list", "table", "inet", nft::table_name(sublayer)}).output;
  EXPECT_NE(listing.find("meta skgid 4242 accept"), std::string::npos) << listing;
  EXPECT_NE(listing.find("ct state != new accept"), std::string::npos) << listing;

  // Deleting one filter removes only its rule; deleting the same key again must fail with ENOENT.
  ASSERT_TRUE((*session)->delete_filter(program.key));
  EXPECT_EQ(chain_comments(sublayer), (std::vector<std::string>{"", key(loopback), key(interface), key(block), key(block)}));
  const auto unknown = (*session)->delete_filter(program.key);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, static_cast<std::uint32_t>(ENOENT));

  for (const auto* deleted : {&block, &loopback, &interface}) ASSERT_TRUE((*session)->delete_filter(deleted->key));
  ASSERT_TRUE((*session)->delete_sublayer(sublayer));
  ASSERT_TRUE((*session)->close());
  // With all filters, the sublayer and the session gone, the namespace's ruleset must be empty:
  // the table itself is removed, not just emptied.
  const auto ruleset = run_command({"nft", "list", "ruleset"});
  EXPECT_EQ(ruleset.status, 0);
  EXPECT_EQ(ruleset.output, "");
}

TEST_F(NftablesEngineTest, LookupsReportTheSystemsCode) {
  // Built without a group, the engine cannot map applications, and its error must name the
  // QOR_TUNNEL_GID variable.
  NftablesFilterEngine without_group(std::nullopt);
  const auto missing = without_group.interface_id("qor-tun-none");
  ASSERT_FALSE(missing);
  // An unknown interface name must report the system's ENODEV.
  EXPECT_EQ(missing.error().code, static_cast<std::uint32_t>(ENODEV));
  const auto application = without_group.application_id("/usr/bin/true");
  ASSERT_FALSE(application);
  EXPECT_NE(application.error().description.find("QOR_TUNNEL_GID"), std::string::npos);

  // A filter into a sublayer this session never made changes nothing.
  auto session = without_group.open_session();
  ASSERT_TRUE(session);
  // The random sublayer key was never added, so the add must fail with ENOENT and leave the
  // ruleset empty.
  const auto stray = (*session)->add_filter(filter(random_guid_v4(), 1, FilterLayer::outbound_connect_v4, FilterAction::block, {}));
  ASSERT_FALSE(stray);
  EXPECT_EQ(stray.error().code, static_cast<std::uint32_t>(ENOENT));
  EXPECT_EQ(run_command({"nft", "list", "ruleset"}).output, "");
}

}  // namespace
}  // namespace qor::platform::linux_impl
