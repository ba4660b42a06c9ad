/*
 * Tests a kill-switch controller against an in-memory filter engine that records every call,
 * sublayer and filter. The fixture builds controllers from three sources: the shared engine, a
 * locator that returns a temporary file or nothing, and an alias reader. Tests change
 * program_installed_ and configured_alias_ before make_controller or between engages. run drives
 * one coroutine to completion on a private io_context, while the concurrency test spreads engages
 * over four threads. A last test covers how request params become optional targets.
 */
#include "wfp/controller/kill_switch_controller.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <fstream>
#include <thread>

#include "log_capture.h"
#include "qor/platform/memory/memory_filter_engine.h"
#include "wfp/controller/kill_switch_requests.h"

namespace qor::agent::wfp {
namespace {

using log::Level;
using platform::memory::FilterEngineStep;
using platform::memory::MemoryFilterEngine;

// The log target that the controller's messages are matched against.
constexpr const char* kTarget = "qor_agent::wfp::controller";

template <typename T>
T run(asio::awaitable<T> task) {
  asio::io_context io;
  auto future = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  return future.get();
}

class KillSwitchControllerTest : public ::testing::Test {
 protected:
  KillSwitchControllerTest() {
    // The name includes the process id so that test processes running side by side do not clash.
    // The file has to exist, because a missing program path fails the engage.
    located_ = std::filesystem::temp_directory_path() / ("qor-ks-located-" + std::to_string(::getpid()));
    std::ofstream(located_) << "#!/bin/sh\n";
    // Registers the configured alias with index 7, so the default sources resolve to a real
    // interface.
    engine_->add_interface("qor-tun-conf01", 7);
  }
  ~KillSwitchControllerTest() override { std::filesystem::remove(located_); }

  KillSwitchController make_controller() {
    return KillSwitchController(KillSwitchSources{
        .engine = engine_,
        .locate_tunnel_program = [this]() -> std::optional<std::filesystem::path> {
          if (!program_installed_) return std::nullopt;
          return located_;
        },
        .read_tun_alias = [this] { return configured_alias_; },
    });
  }

  std::size_t opened_sessions() const {
    std::size_t opened = 0;
    // Counts open_session steps across every call recorded since the fixture was built.
    for (const auto& call : engine_->calls()) opened += call.step == FilterEngineStep::open_session ? 1 : 0;
    return opened;
  }

  std::shared_ptr<MemoryFilterEngine> engine_ = std::make_shared<MemoryFilterEngine>();
  std::filesystem::path located_;
  bool program_installed_ = true;
  std::optional<std::string> configured_alias_ = "qor-tun-conf01";
  testing::LogCapture logs_;
};

TEST_F(KillSwitchControllerTest, EngageFillsWhatTheRequestLeavesOutFromTheSources) {
  auto controller = make_controller();
  auto engaged = run(controller.engage({}));
  ASSERT_TRUE(engaged) << engaged.error().chain_text();
  EXPECT_EQ(engaged_result(*engaged),
            (nlohmann::json{{"engaged", true}, {"singbox_path", located_.string()}, {"tun_iface_alias", "qor-tun-conf01"}}));
  EXPECT_TRUE(controller.is_engaged());
  // 8 filters with both a program and an interface to permit; with neither, only 4 remain (see the
  // next test).
  EXPECT_EQ(engine_->filters().size(), 8u);

  run(controller.disengage());
  EXPECT_FALSE(controller.is_engaged());
  EXPECT_TRUE(engine_->filters().empty());
  // Disengage removes the sublayer as well as its filters.
  EXPECT_TRUE(engine_->sublayers().empty());
  EXPECT_TRUE(logs_.contains(Level::info, kTarget, "kill-switch disengaged on demand"));
}

TEST_F(KillSwitchControllerTest, WithoutProgramOrConfiguredInterfaceOnlyLoopbackGetsOut) {
  program_installed_ = false;
  configured_alias_.reset();
  auto controller = make_controller();
  auto engaged = run(controller.engage({}));
  ASSERT_TRUE(engaged);
  EXPECT_EQ(engaged_result(*engaged),
            (nlohmann::json{{"engaged", true}, {"singbox_path", nullptr}, {"tun_iface_alias", nullptr}}));
  EXPECT_EQ(engine_->filters().size(), 4u);
  // No alias was found, so there is nothing to warn about.
  for (const auto& record : logs_.records()) EXPECT_NE(record.level, Level::warn) << record.message;
}

TEST_F(KillSwitchControllerTest, ASecondEngageKeepsTheFirstKillSwitch) {
  auto controller = make_controller();
  ASSERT_TRUE(run(controller.engage({})));
  const auto filters = engine_->filters();

  // Different targets are reported as resolved, but nothing is rebuilt.
  auto again = run(controller.engage({.singbox_path = "/nowhere/sing-box", .tun_iface_alias = "other"}));
  ASSERT_TRUE(again) << again.error().chain_text();
  EXPECT_EQ(again->singbox_path, "/nowhere/sing-box");
  EXPECT_EQ(again->tun_iface_alias, "other");
  EXPECT_TRUE(logs_.contains(Level::info, kTarget, "kill-switch already engaged \u2014 no-op"));
  EXPECT_EQ(engine_->sublayers().size(), 1u);
  ASSERT_EQ(engine_->filters().size(), filters.size());
  // Same count and the same first filter key: the first kill switch was kept, not rebuilt.
  EXPECT_EQ(engine_->filters().front().key, filters.front().key);
  run(controller.disengage());
}

// A tunnel brought up again behind the engaged kill switch gets a new interface (another name, or
// the same name under a new index): an engage then lets the new one through, and the new kill
// switch is complete before the old one goes, so nothing gets out in between.
TEST_F(KillSwitchControllerTest, AnEngageAfterTheTunnelMovedRebuildsBeforeItRemoves) {
  auto controller = make_controller();
  ASSERT_TRUE(run(controller.engage({})));
  const auto firstSublayer = engine_->sublayers().front().key;

  const struct {
    const char* alias;
    platform::InterfaceId id;
  } moves[] = {{"qor-tun-next02", 9}, {"qor-tun-next02", 11}};
  for (const auto& move : moves) {
    engine_->add_interface(move.alias, move.id);
    configured_alias_ = move.alias;
    const std::size_t callsBefore = engine_->calls().size();
    ASSERT_TRUE(run(controller.engage({})));
    const auto calls = engine_->calls();
    std::vector<FilterEngineStep> steps;
    // Only the steps recorded by this engage, from callsBefore onward, are collected.
    for (std::size_t i = callsBefore; i < calls.size(); ++i) {
      if (calls[i].step == FilterEngineStep::open_session || calls[i].step == FilterEngineStep::close_session) {
        steps.push_back(calls[i].step);
      }
    }
    // Open before close: the new session is built before the old one is closed.
    EXPECT_EQ(steps, (std::vector<FilterEngineStep>{FilterEngineStep::open_session, FilterEngineStep::close_session}))
        << move.alias << " " << move.id;
    ASSERT_EQ(engine_->sublayers().size(), 1u);
    EXPECT_NE(engine_->sublayers().front().key, firstSublayer);
    std::size_t permits = 0;
    for (const auto& filter : engine_->filters()) {
      const auto* tun = filter.conditions.empty()
                            ? nullptr
                            : std::get_if<platform::LocalInterfaceCondition>(&filter.conditions.front());
      // A permit for any other interface adds 100, so one stale permit turns the expected 2 into
      // 102.
      if (tun) permits += tun->interface_id == move.id ? 1 : 100;
    }
    EXPECT_EQ(permits, 2u) << "v4 and v6 of the new interface only";
  }
  EXPECT_TRUE(controller.is_engaged());

  // The same interface again changes nothing.
  const std::size_t opened = opened_sessions();
  ASSERT_TRUE(run(controller.engage({})));
  // No new session was opened for an unchanged interface.
  EXPECT_EQ(opened_sessions(), opened);
  run(controller.disengage());
  EXPECT_TRUE(engine_->filters().empty());
}

TEST_F(KillSwitchControllerTest, AFailedEngageLeavesNothingEngaged) {
  auto controller = make_controller();
  // An explicit missing path is checked up front, before any filter is added.
  auto engaged = run(controller.engage({.singbox_path = "/nowhere/sing-box", .tun_iface_alias = std::nullopt}));
  ASSERT_FALSE(engaged);
  EXPECT_EQ(engaged.error().chain_text(), "permit-app: file does not exist: /nowhere/sing-box");
  EXPECT_TRUE(logs_.contains(Level::warn, kTarget,
                             "kill_switch_engage failed: permit-app: file does not exist: /nowhere/sing-box"));
  EXPECT_FALSE(controller.is_engaged());
  // Nothing is left behind after the failure.
  EXPECT_TRUE(engine_->filters().empty());
}

TEST_F(KillSwitchControllerTest, DisengageWithoutAKillSwitchOnlyWarns) {
  auto controller = make_controller();
  run(controller.disengage());
  EXPECT_TRUE(logs_.contains(Level::warn, kTarget, "kill-switch disengage called but was not engaged"));
  // No engine call at all, not even opening a session.
  EXPECT_TRUE(engine_->calls().empty());
}

TEST_F(KillSwitchControllerTest, ConcurrentEngagesBuildOneKillSwitch) {
  auto controller = make_controller();
  asio::io_context io;
  constexpr int kRequests = 16;
  std::atomic<int> succeeded = 0;
  for (int i = 0; i < kRequests; ++i) {
    // 16 engages on one io_context, detached; each success is counted atomically.
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          if (co_await controller.engage({})) ++succeeded;
        },
        asio::detached);
  }
  std::vector<std::jthread> workers;
  for (int i = 0; i < 4; ++i) workers.emplace_back([&io] { io.run(); });
  // Clearing the vector joins the four workers, which return once every coroutine has finished.
  workers.clear();

  EXPECT_EQ(succeeded, kRequests);
  EXPECT_EQ(opened_sessions(), 1u);
  EXPECT_EQ(engine_->sublayers().size(), 1u);
  EXPECT_EQ(engine_->filters().size(), 8u);
  // One engage built the kill switch, and the other 15 were no-ops.
  EXPECT_EQ(logs_.count("kill-switch already engaged \u2014 no-op"), static_cast<std::size_t>(kRequests - 1));
  run(controller.disengage());
}

TEST(KillSwitchRequestsTest, OnlyStringParamsNameATarget) {
  struct Case {
    const char* params;
    std::optional<std::string> path;
    std::optional<std::string> alias;
  };
  const Case cases[] = {
      {"null", std::nullopt, std::nullopt},
      {"[\"/bin/x\"]", std::nullopt, std::nullopt},
      {"\"text\"", std::nullopt, std::nullopt},
      {"{}", std::nullopt, std::nullopt},
      {R"({"singbox_path":"/opt/sb","tun_iface_alias":"qor-tun-1"})", "/opt/sb", "qor-tun-1"},
      {R"({"singbox_path":7,"tun_iface_alias":"qor-tun-1"})", std::nullopt, "qor-tun-1"},
      {R"({"singbox_path":"/opt/sb","tun_iface_alias":null})", "/opt/sb", std::nullopt},
      {R"({"singbox_path":{"a":1},"tun_iface_alias":42})", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const auto parsed = nlohmann::json::parse(c.params);
    // JSON null becomes nullopt rather than a value. Any field that is missing or not a string
    // gives nullopt on its own, while the other field is still read.
    const auto targets = requested_targets(parsed.is_null() ? std::nullopt : std::optional(parsed));
    EXPECT_EQ(targets.singbox_path, c.path);
    EXPECT_EQ(targets.tun_iface_alias, c.alias);
  }
}

}  // namespace
}  // namespace qor::agent::wfp
