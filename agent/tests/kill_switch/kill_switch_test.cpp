/*
 * Drives KillSwitch::build and KillSwitch::teardown against MemoryFilterEngine, which keeps
 * sublayers, filters and open sessions, records each call with its subject and outcome, and can be
 * made to fail the Nth occurrence of a step. The fixture writes a placeholder program file and
 * registers kAlias with kTunId so alias lookups succeed unless a test says otherwise. full_set
 * lists the eight filters of a complete build in creation order, set_without removes entries from
 * it by position, and expect_installed compares the engine's state with such a list. LogCapture
 * checks the log lines that build and teardown emit at each step.
 */
#include "wfp/kill_switch/kill_switch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "log_capture.h"
#include "qor/platform/memory/memory_filter_engine.h"

namespace qor::agent::wfp {
namespace {

using platform::ApplicationCondition;
using platform::FilterAction;
using platform::FilterCondition;
using platform::FilterLayer;
using platform::LocalInterfaceCondition;
using platform::LoopbackCondition;
using platform::memory::FilterEngineStep;
using platform::memory::MemoryFilterEngine;
using log::Level;

constexpr auto kV4 = FilterLayer::outbound_connect_v4;
constexpr auto kV6 = FilterLayer::outbound_connect_v6;
constexpr const char* kKillSwitchTarget = "qor_agent::wfp::kill_switch";
constexpr const char* kEngineTarget = "qor_agent::wfp::engine";
constexpr const char* kAlias = "qor-tun-a1b2c3";
// The id the engine returns for kAlias; the interface permits must carry exactly this value in
// their condition.
constexpr platform::InterfaceId kTunId = 0x0006000000000011;

// One filter as expect_installed checks it; the key is left out because each build makes fresh
// keys.
struct ExpectedFilter {
  std::string name;
  FilterLayer layer;
  FilterAction action;
  std::uint64_t weight;
  std::vector<FilterCondition> conditions;
};

class KillSwitchTest : public ::testing::Test {
 protected:
  KillSwitchTest() {
    // The process id in the name keeps test processes that run at the same time from sharing one
    // file; the content only has to exist.
    program_ = std::filesystem::temp_directory_path() / ("qor-ks-singbox-" + std::to_string(::getpid()));
    std::ofstream(program_) << "#!/bin/sh\n";
    engine_.add_interface(kAlias, kTunId);
  }
  ~KillSwitchTest() override { std::filesystem::remove(program_); }

  // The id the engine must report for program_: the bytes of "app:" followed by the path, which
  // the app permits' condition is compared with.
  platform::ApplicationId program_id() const {
    const std::string text = "app:" + program_.string();
    return {.bytes = {text.begin(), text.end()}};
  }

  // Every filter of the full set, in creation order.
  std::vector<ExpectedFilter> full_set() const {
    const std::vector<FilterCondition> loopback{LoopbackCondition{}};
    const std::vector<FilterCondition> tun{LocalInterfaceCondition{kTunId}};
    const std::vector<FilterCondition> app{ApplicationCondition{program_id()}};
    const std::string app_name = "QOR permit app: " + program_.string();
    return {
        {"QOR permit loopback (v4)", kV4, FilterAction::permit, 0xFFFE0000, loopback},
        {"QOR permit loopback (v6)", kV6, FilterAction::permit, 0xFFFE0000, loopback},
        {std::string("QOR permit TUN iface v4: ") + kAlias, kV4, FilterAction::permit, 0xFFFD8000, tun},
        {std::string("QOR permit TUN iface v6: ") + kAlias, kV6, FilterAction::permit, 0xFFFD8000, tun},
        {app_name, kV4, FilterAction::permit, 0xFFFD0000, app},
        {app_name, kV6, FilterAction::permit, 0xFFFD0000, app},
        {"QOR block-all (v4)", kV4, FilterAction::block, 0x1000, {}},
        {"QOR block-all (v6)", kV6, FilterAction::block, 0x1000, {}},
    };
  }

  // The full set without the filters at the given 1-based positions.
  std::vector<ExpectedFilter> set_without(const std::vector<int>& positions) const {
    // For example set_without({3, 4}) keeps positions 1, 2, 5, 6, 7 and 8: six filters with no
    // interface permit.
    std::vector<ExpectedFilter> kept;
    const auto all = full_set();
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
      if (std::find(positions.begin(), positions.end(), i + 1) == positions.end()) kept.push_back(all[i]);
    }
    return kept;
  }

  // Besides the filters, there must be exactly one sublayer, with the given key, name and weight,
  // and every filter must sit in it in the listed order.
  void expect_installed(const std::vector<ExpectedFilter>& expected, const platform::Guid& sublayer_key) const {
    const auto sublayers = engine_.sublayers();
    ASSERT_EQ(sublayers.size(), 1u);
    EXPECT_EQ(sublayers[0].key, sublayer_key);
    EXPECT_EQ(sublayers[0].display_name, "QOR Agent kill-switch sublayer");
    EXPECT_EQ(sublayers[0].weight, 0x1000);
    const auto filters = engine_.filters();
    ASSERT_EQ(filters.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE("filter " + expected[i].name);
      EXPECT_EQ(filters[i].display_name, expected[i].name);
      EXPECT_EQ(filters[i].layer, expected[i].layer);
      EXPECT_EQ(filters[i].action, expected[i].action);
      EXPECT_EQ(filters[i].weight, expected[i].weight);
      EXPECT_EQ(filters[i].conditions, expected[i].conditions);
      EXPECT_EQ(filters[i].sublayer_key, sublayer_key);
    }
  }

  // A finished teardown or failed build must leave no filter, no sublayer and no open session.
  void expect_nothing_left() const {
    EXPECT_TRUE(engine_.filters().empty());
    EXPECT_TRUE(engine_.sublayers().empty());
    EXPECT_EQ(engine_.open_session_count(), 0);
  }

  std::filesystem::path program_;
  MemoryFilterEngine engine_;
  testing::LogCapture logs_;
};

TEST_F(KillSwitchTest, InstallsTheFilterSetThatMatchesWhatIsKnown) {
  struct Case {
    const char* name;
    bool with_program;
    std::optional<std::string> alias;
    std::vector<int> missing;
  };
  // Without a program the app pair (5, 6) is left out; without an alias the interface pair (3, 4)
  // is left out; "nothing known" still gives loopback and block-all.
  const Case cases[] = {
      {"nothing known", false, std::nullopt, {3, 4, 5, 6}},
      {"interface only", false, kAlias, {5, 6}},
      {"program only", true, std::nullopt, {3, 4}},
      {"everything", true, kAlias, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A capture per case makes the count of interface-permit lines count only this case's build.
    testing::LogCapture logs;
    std::optional<std::filesystem::path> program;
    if (c.with_program) program = program_;
    auto kill_switch = KillSwitch::build(engine_, program, c.alias);
    ASSERT_TRUE(kill_switch) << kill_switch.error().chain_text();
    const auto expected = set_without(c.missing);
    EXPECT_EQ(kill_switch->filter_count(), expected.size());
    expect_installed(expected, kill_switch->sublayer_key());
    EXPECT_TRUE(logs.contains(Level::info, kKillSwitchTarget,
                               "kill-switch engaged: " + std::to_string(expected.size()) + " filters installed"));
    EXPECT_TRUE(logs.contains(Level::info, kEngineTarget,
                               "WFP engine opened, sublayer_key=" + kill_switch->sublayer_key().to_string()));
    EXPECT_EQ(logs.count(std::string("kill-switch: permit TUN interface '") + kAlias + "' installed"),
              c.alias ? 1u : 0u);
    // Teardown takes the kill switch by value; the shared engine_ must be empty afterwards, or the
    // next case would see leftover filters.
    KillSwitch::teardown(std::move(*kill_switch));
    expect_nothing_left();
  }
}

TEST_F(KillSwitchTest, AnAliasThatNamesNoInterfaceFallsBackToTheProgramPermit) {
  // The alias is not registered with the engine, so the lookup fails and the build keeps the other
  // six filters.
  auto kill_switch = KillSwitch::build(engine_, program_, std::string("qor-tun-gone"));
  ASSERT_TRUE(kill_switch) << kill_switch.error().chain_text();
  EXPECT_EQ(kill_switch->filter_count(), 6u);
  expect_installed(set_without({3, 4}), kill_switch->sublayer_key());

  const auto records = logs_.records();
  const std::regex warning(
      "kill-switch: could not install TUN-interface permit for 'qor-tun-gone': "
      "ConvertInterfaceAliasToLuid\\('qor-tun-gone'\\) rc=0x[0-9a-f]{8}; "
      "falling back to app-only allowlist \\(user apps may be blocked\\)");
  // The pattern accepts any code; the exact check below then pins the code the memory engine gives
  // for an unknown alias.
  EXPECT_TRUE(std::ranges::any_of(records, [&](const log::LogRecord& r) {
    return r.level == Level::warn && r.target == kKillSwitchTarget && std::regex_match(r.message, warning);
  }));
  EXPECT_TRUE(logs_.contains(Level::warn, kKillSwitchTarget,
                             "kill-switch: could not install TUN-interface permit for 'qor-tun-gone': "
                             "ConvertInterfaceAliasToLuid('qor-tun-gone') rc=0x00000013; "
                             "falling back to app-only allowlist (user apps may be blocked)"));
}

// The loopback and interface pairs go in before the program's id is looked up, so a missing file
// ends the build after four adds, and all four are deleted.
TEST_F(KillSwitchTest, AMissingProgramFailsAfterTheFirstFourFiltersAndRemovesThem) {
  const std::filesystem::path missing = program_.string() + ".missing";
  auto kill_switch = KillSwitch::build(engine_, missing, std::string(kAlias));
  ASSERT_FALSE(kill_switch);
  EXPECT_EQ(kill_switch.error().chain_text(), "permit-app: file does not exist: " + missing.string());

  int added = 0;
  int deleted = 0;
  for (const auto& call : engine_.calls()) {
    if (call.step == FilterEngineStep::add_filter && call.succeeded) ++added;
    if (call.step == FilterEngineStep::delete_filter && call.succeeded) ++deleted;
  }
  EXPECT_EQ(added, 4);
  EXPECT_EQ(deleted, 4);
  expect_nothing_left();
  // Teardown ran on the partial build, so its "disengaged" line appears even though build failed.
  EXPECT_TRUE(logs_.contains(Level::info, kKillSwitchTarget, "kill-switch disengaged"));
}

// Every step that ends the build removes everything made before it and reports the failure.
TEST_F(KillSwitchTest, AFailingStepRemovesEverythingCreatedSoFar) {
  // occurrence picks which call of the step fails; add_filter 3 and 4 are absent because
  // interface-permit failures do not end the build.
  struct Case {
    FilterEngineStep step;
    int occurrence;
    std::uint32_t code;
    std::string error;
    // Failures at open_session or add_sublayer end the build before teardown applies, so no
    // "disengaged" line is logged.
    bool torn_down;  // the build got past the sublayer, so teardown (with its log line) ran
  };
  const std::string app = program_.string();
  const std::vector<Case> cases{
      {FilterEngineStep::open_session, 1, 0x5, "FwpmEngineOpen0 failed, rc=0x5", false},
      {FilterEngineStep::add_sublayer, 1, 0x80320009, "FwpmSubLayerAdd0 failed, rc=0x80320009", false},
      {FilterEngineStep::add_filter, 1, 0x1, "FwpmFilterAdd0(QOR permit loopback (v4)) rc=0x1", true},
      {FilterEngineStep::add_filter, 2, 0x2, "FwpmFilterAdd0(QOR permit loopback (v6)) rc=0x2", true},
      {FilterEngineStep::application_id, 1, 0x3, "FwpmGetAppIdFromFileName0(" + app + ") rc=0x3", true},
      {FilterEngineStep::add_filter, 5, 0x5, "FwpmFilterAdd0(QOR permit app: " + app + ") rc=0x5", true},
      {FilterEngineStep::add_filter, 6, 0x6, "FwpmFilterAdd0(QOR permit app: " + app + ") rc=0x6", true},
      {FilterEngineStep::add_filter, 7, 0x7, "FwpmFilterAdd0(QOR block-all (v4)) rc=0x7", true},
      {FilterEngineStep::add_filter, 8, 0x8, "FwpmFilterAdd0(QOR block-all (v6)) rc=0x8", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A fresh engine per case, since a failure set with fail() stays on the engine it was set on.
    MemoryFilterEngine engine;
    engine.add_interface(kAlias, kTunId);
    engine.fail(c.step, c.code, c.occurrence);
    testing::LogCapture logs;
    auto kill_switch = KillSwitch::build(engine, program_, std::string(kAlias));
    ASSERT_FALSE(kill_switch);
    EXPECT_EQ(kill_switch.error().chain_text(), c.error);
    EXPECT_TRUE(engine.filters().empty());
    EXPECT_TRUE(engine.sublayers().empty());
    EXPECT_EQ(engine.open_session_count(), 0);
    EXPECT_EQ(logs.count("kill-switch disengaged"), c.torn_down ? 1u : 0u);
  }
}

// An empty id from the program lookup is treated as a failure, and the build removes everything
// made so far.
TEST_F(KillSwitchTest, AnEmptyApplicationIdEndsTheBuild) {
  engine_.set_application_id(program_, {});
  auto kill_switch = KillSwitch::build(engine_, program_, std::nullopt);
  ASSERT_FALSE(kill_switch);
  EXPECT_EQ(kill_switch.error().chain_text(), "AppId blob is null");
  expect_nothing_left();
}

// The tunnel-interface permit is the one part allowed to fail: the build goes on without it, and a
// v4 permit that went in before the v6 one failed stays.
TEST_F(KillSwitchTest, ARejectedInterfacePermitIsLeftOutAndTheBuildGoesOn) {
  struct Case {
    FilterEngineStep step;
    int occurrence;
    std::vector<int> missing;
    std::string cause;
  };
  // A failed lookup or a failed v4 add leaves out both interface permits; a failed v6 add (the 4th
  // add_filter) leaves only position 4 out.
  const std::vector<Case> cases{
      {FilterEngineStep::interface_id, 1, {3, 4}, std::string("ConvertInterfaceAliasToLuid('") + kAlias + "') rc=0x00000057"},
      {FilterEngineStep::add_filter, 3, {3, 4}, std::string("FwpmFilterAdd0(QOR permit TUN iface v4: ") + kAlias + ") rc=0x57"},
      {FilterEngineStep::add_filter, 4, {4}, std::string("FwpmFilterAdd0(QOR permit TUN iface v6: ") + kAlias + ") rc=0x57"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    MemoryFilterEngine engine;
    engine.add_interface(kAlias, kTunId);
    engine.fail(c.step, 0x57, c.occurrence);
    testing::LogCapture logs;
    auto kill_switch = KillSwitch::build(engine, program_, std::string(kAlias));
    ASSERT_TRUE(kill_switch) << kill_switch.error().chain_text();
    const auto expected = set_without(c.missing);
    ASSERT_EQ(engine.filters().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(engine.filters()[i].display_name, expected[i].name);
    EXPECT_TRUE(logs.contains(Level::warn, kKillSwitchTarget,
                              std::string("kill-switch: could not install TUN-interface permit for '") + kAlias +
                                  "': " + c.cause + "; falling back to app-only allowlist (user apps may be blocked)"));
    KillSwitch::teardown(std::move(*kill_switch));
    EXPECT_TRUE(engine.filters().empty());
  }
}

// The second filter delete and the session close are made to fail; teardown must still attempt
// every remaining step.
TEST_F(KillSwitchTest, TeardownDeletesInCreationOrderThenTheSublayerAndGoesOnPastFailures) {
  auto kill_switch = KillSwitch::build(engine_, program_, std::string(kAlias));
  ASSERT_TRUE(kill_switch);
  const auto filters = engine_.filters();
  const auto sublayer_key = kill_switch->sublayer_key();
  engine_.fail(FilterEngineStep::delete_filter, 0x80320003, 2);
  engine_.fail(FilterEngineStep::close_session, 0x6);
  const auto calls_before = engine_.calls().size();

  KillSwitch::teardown(std::move(*kill_switch));

  const auto calls = engine_.calls();
  std::vector<std::string> subjects;
  // Only the calls teardown made, in order: each filter key in creation order, then the sublayer
  // key, then the close, which has an empty subject.
  for (auto call = calls.begin() + static_cast<std::ptrdiff_t>(calls_before); call != calls.end(); ++call) {
    subjects.push_back(call->subject);
  }
  std::vector<std::string> expected;
  for (const auto& filter : filters) expected.push_back(filter.key.to_string());
  expected.push_back(sublayer_key.to_string());
  expected.emplace_back();  // the session's close
  EXPECT_EQ(subjects, expected);

  // The filter whose delete failed is the only thing left behind.
  ASSERT_EQ(engine_.filters().size(), 1u);
  // filters[1], the v6 loopback permit, was the second filter deleted, the one made to fail.
  EXPECT_EQ(engine_.filters()[0].key, filters[1].key);
  EXPECT_TRUE(logs_.contains(Level::debug, kEngineTarget,
                             "FwpmFilterDeleteByKey0(" + filters[1].key.to_string() + ") rc=0x80320003"));
  EXPECT_TRUE(logs_.contains(Level::warn, kEngineTarget, "FwpmEngineClose0 rc=0x6"));

  // "disengaged" is logged between the filter deletes and the sublayer's.
  const auto lines = logs_.lines();
  // Line order shows the filter-delete failure before "disengaged" and the close failure after it.
  const auto disengaged = std::ranges::find(lines, std::string(" INFO ") + kKillSwitchTarget + ": kill-switch disengaged");
  const auto delete_failure = std::ranges::find_if(lines, [](const std::string& l) { return l.find("FwpmFilterDeleteByKey0") != std::string::npos; });
  const auto close_failure = std::ranges::find_if(lines, [](const std::string& l) { return l.find("FwpmEngineClose0") != std::string::npos; });
  ASSERT_NE(disengaged, lines.end());
  EXPECT_LT(delete_failure, disengaged);
  EXPECT_LT(disengaged, close_failure);
}

TEST_F(KillSwitchTest, EveryBuildUsesFreshVersion4Keys) {
  std::vector<platform::Guid> keys;
  for (int round = 0; round < 2; ++round) {
    auto kill_switch = KillSwitch::build(engine_, program_, std::string(kAlias));
    ASSERT_TRUE(kill_switch);
    keys.push_back(kill_switch->sublayer_key());
    for (const auto& filter : engine_.filters()) keys.push_back(filter.key);
    KillSwitch::teardown(std::move(*kill_switch));
  }
  // Two rounds of one sublayer key plus eight filter keys give 18 keys.
  ASSERT_EQ(keys.size(), 18u);
  for (const auto& key : keys) {
    // A 4 starting the third group and 8, 9, a or b starting the fourth mark a random version-4
    // key.
    EXPECT_TRUE(std::regex_match(key.to_string(),
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << key.to_string();
  }
  // After sorting, equal keys sit side by side, so adjacent_find reaching the end means no key
  // repeats, even across the two builds.
  std::ranges::sort(keys);
  EXPECT_EQ(std::ranges::adjacent_find(keys), keys.end()) << "a key was used twice";
}

}  // namespace
}  // namespace qor::agent::wfp
