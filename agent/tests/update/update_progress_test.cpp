/*
 * Tests UpdateProgress alone at fixed time points. begin() hands out a token for each
 * installation, and set() and with_update_folder() accept only the current token. A running or
 * applying installation blocks begin() for 900 seconds; one second later a successor may take
 * over, while a failed one frees the slot at once.
 */
#include "update/update_progress.h"

#include <gtest/gtest.h>

#include "update_test_support.h"

namespace qor::agent::update {
namespace {

using namespace std::chrono_literals;

// An arbitrary fixed start; only the differences from it matter.
const UpdateProgress::Clock::time_point kStart{1000h};

TEST(UpdateProgressTest, OneInstallationAtATimeUntilItIsWedged) {
  UpdateProgress progress;
  EXPECT_EQ(status_json(progress.snapshot()), nlohmann::json({{"phase", "idle"}}));
  const auto first = progress.begin(kStart);
  ASSERT_TRUE(first);
  EXPECT_EQ(status_json(progress.snapshot()).dump(), R"({"downloaded_bytes":0,"phase":"downloading","total_bytes":0})");

  EXPECT_EQ(qor::testing::failure_text(progress.begin(kStart + 10s)), "update already in progress");
  // Applying blocks as well: the updater is about to stop the service.
  ASSERT_TRUE(progress.set(*first, Applying{.version = "2.0"}));
  // At exactly 900 s the installation still blocks. At 901 s a new begin succeeds with a different
  // token.
  EXPECT_EQ(qor::testing::failure_text(progress.begin(kStart + 900s)), "update already in progress");

  const auto second = progress.begin(kStart + 901s);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
}

TEST(UpdateProgressTest, AFailedInstallationDoesNotBlockTheNext) {
  UpdateProgress progress;
  const auto first = progress.begin(kStart).value();
  ASSERT_TRUE(progress.set(first, Failed{.error = "boom"}));
  EXPECT_EQ(status_json(progress.snapshot()), nlohmann::json({{"phase", "failed"}, {"error", "boom"}}));
  EXPECT_TRUE(progress.begin(kStart + 1s));
}

TEST(UpdateProgressTest, AnOverriddenInstallationCanNoLongerWriteProgressOrFolder) {
  UpdateProgress progress;
  const auto wedged = progress.begin(kStart).value();
  const auto fresh = progress.begin(kStart + 901s).value();

  // Once superseded, writes with the old token are refused and the successor's downloading phase
  // stays.
  EXPECT_FALSE(progress.set(wedged, Failed{.error = "late failure"}));
  EXPECT_FALSE(progress.set(wedged, Applying{.version = "old"}));
  EXPECT_EQ(status_json(progress.snapshot())["phase"], "downloading");

  bool old_work_ran = false;
  // The stale token is refused without running the work, and the answer is kSupersededText.
  const auto refused = progress.with_update_folder(wedged, [&]() -> Status {
    old_work_ran = true;
    return {};
  });
  EXPECT_FALSE(old_work_ran);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain_text(), kSupersededText);

  bool new_work_ran = false;
  EXPECT_TRUE(progress.with_update_folder(fresh, [&]() -> Status {
    new_work_ran = true;
    return {};
  }));
  EXPECT_TRUE(new_work_ran);
  EXPECT_TRUE(progress.set(fresh, Verifying{}));
}

}  // namespace
}  // namespace qor::agent::update
