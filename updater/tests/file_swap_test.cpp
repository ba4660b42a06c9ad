/*
 * Tests FileSwap on real folders in a temporary root. The cases are a plain copy that keeps files
 * the release lacks, a running program that can only be replaced once it exits, a blocked target
 * that uses up every attempt, and a missing source. The fixture's pause checks that each requested
 * pause is kRetryPause and counts it. It sleeps only while real_pauses_ is set, so the count shows
 * how many retries happened.
 */
#include "file_swap.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "updater_test_support.h"

namespace qor::updater {
namespace {

using namespace std::chrono_literals;
using testing::log_messages;
using testing::read_text;
using testing::write_text;

class FileSwapTest : public ::testing::Test {
 protected:
  std::filesystem::path source() const { return root_.path() / "staging"; }
  std::filesystem::path target() const { return root_.path() / "install"; }

  testing::TempFolder root_;
  UpdaterLog log_{root_.path() / "logs" / "updater.log"};
  int pauses_ = 0;
  bool real_pauses_ = true;
  // Declared after log_, so the log it refers to is already built.
  FileSwap swap_{log_, [this](std::chrono::milliseconds pause) {
                   EXPECT_EQ(pause, FileSwap::kRetryPause);
                   ++pauses_;
                   if (real_pauses_) std::this_thread::sleep_for(pause);
                 }};
};

TEST_F(FileSwapTest, CopiesTheTreeOverTheInstallationAndKeepsWhatTheReleaseLacks) {
  write_text(source() / "qor_client", "new client");
  write_text(source() / "agent" / "QOR.Agent", "new agent");
  write_text(source() / "agent" / "deep" / "data.bin", "new data");
  write_text(target() / "qor_client", "old client");
  write_text(target() / "agent" / "QOR.Agent", "old agent");
  write_text(target() / "user-settings.ini", "keep me");
  write_text(target() / "agent" / "extra.log", "keep me too");

  const auto copied = swap_.copy_tree(source(), target());
  ASSERT_TRUE(copied) << copied.error().chain_text();
  // Three files come from the release; the two found only in the target are neither counted nor
  // touched.
  EXPECT_EQ(*copied, 3u);
  EXPECT_EQ(read_text(target() / "qor_client"), "new client");
  EXPECT_EQ(read_text(target() / "agent" / "QOR.Agent"), "new agent");
  EXPECT_EQ(read_text(target() / "agent" / "deep" / "data.bin"), "new data");
  EXPECT_EQ(read_text(target() / "user-settings.ini"), "keep me");
  EXPECT_EQ(read_text(target() / "agent" / "extra.log"), "keep me too");
  EXPECT_EQ(pauses_, 0);
  EXPECT_TRUE(log_messages(log_.file()).empty());
}

TEST_F(FileSwapTest, AProgramStillRunningIsReplacedOnALaterAttemptWithOneLogLine) {
  // A running program cannot be written to (ETXTBSY) until it exits, about 2 s from now.
  const auto busy = target() / "agent" / "busy-program";
  std::filesystem::create_directories(busy.parent_path());
  // The copied binary is executed from its place inside the target, so that target file is the
  // running program's image.
  std::filesystem::copy_file("/bin/sleep", busy);
  write_text(source() / "agent" / "busy-program", "replacement");
  const pid_t running = ::fork();
  if (running == 0) {
    ::execl(busy.c_str(), busy.c_str(), "2", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Gives the child time to exec before the swap starts; otherwise the first attempt could find
  // the file free.
  std::this_thread::sleep_for(200ms);

  const auto copied = swap_.copy_tree(source(), target());
  int status = 0;
  ::waitpid(running, &status, 0);
  ASSERT_TRUE(copied) << copied.error().chain_text();
  EXPECT_EQ(read_text(busy), "replacement");
  // The child sleeps 2 s and each pause is 100 ms, so about 18 retries are expected; the bounds of
  // more than 5 and fewer than 50 leave room for timing.
  EXPECT_GT(pauses_, 5);
  EXPECT_LT(pauses_, FileSwap::kAttemptsPerFile);
  EXPECT_EQ(log_messages(log_.file()),
            std::vector<std::string>{"locked, retrying: " + busy.string() + " (Text file busy)"});
}

TEST_F(FileSwapTest, GivesUpAfterFiftyAttempts) {
  write_text(source() / "qor_client", "new client");
  // A non-empty folder where the file should go can never be replaced, so every attempt fails.
  std::filesystem::create_directories(target() / "qor_client" / "in-the-way");
  real_pauses_ = false;

  const auto copied = swap_.copy_tree(source(), target());
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().chain_text().rfind("copy " + (source() / "qor_client").string() + " \u2192 " +
                                                  (target() / "qor_client").string() + " failed after retries: ",
                                              0),
            0u)
      << copied.error().chain_text();
  EXPECT_EQ(pauses_, FileSwap::kAttemptsPerFile);
  // Fifty failed attempts still write only one log line.
  EXPECT_EQ(log_messages(log_.file()).size(), 1u);
}

TEST_F(FileSwapTest, AMissingSourceIsReported) {
  const auto copied = swap_.copy_tree(root_.path() / "absent", target());
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().chain_text(), "read_dir " + (root_.path() / "absent").string() + ": No such file or directory");
}

}  // namespace
}  // namespace qor::updater
