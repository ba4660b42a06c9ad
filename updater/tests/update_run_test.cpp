#include "update_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <nlohmann/json.hpp>

#include "qor/platform/linux/session_table_file.h"
#include "updater_test_support.h"

namespace qor::updater {
namespace {

using namespace std::chrono_literals;
using testing::log_messages;
using testing::read_text;
using testing::write_text;

// Records every call into one journal, so the order across tools shows.
struct Journal {
  std::vector<std::string> calls;
};

class ScriptedServiceControl final : public platform::ServiceControl {
 public:
  explicit ScriptedServiceControl(Journal& journal) : journal_(journal) {}
  std::deque<Result<platform::ServiceQuery>> answers;  // the last one repeats

  Status request_stop(std::string_view service) override {
    journal_.calls.push_back("stop " + std::string(service));
    return {};
  }
  Result<platform::ServiceQuery> query(std::string_view service) override {
    journal_.calls.push_back("query " + std::string(service));
    auto answer = answers.front();
    if (answers.size() > 1) answers.pop_front();
    return answer;
  }
  Status start(std::string_view service) override {
    journal_.calls.push_back("start " + std::string(service));
    return {};
  }

 private:
  Journal& journal_;
};

class RecordingTerminator final : public platform::ProcessTerminator {
 public:
  explicit RecordingTerminator(Journal& journal) : journal_(journal) {}
  void end_all(std::string_view name, bool with_children) override {
    journal_.calls.push_back("end " + std::string(name) + (with_children ? " +children" : ""));
  }

 private:
  Journal& journal_;
};

class UpdateRunTest : public ::testing::Test {
 protected:
  UpdateRunTest() {
    services_.answers.push_back(platform::ServiceQuery::stopped);
    write_text(staging() / "qor_client", "#!/bin/sh\necho started > '" + (root_.path() / "client-started").string() + "'\n");
    std::filesystem::permissions(staging() / "qor_client", std::filesystem::perms(0755));
    write_text(staging() / "agent" / "QOR.Agent", "new agent");
    write_text(install() / "qor_client", "old client");
    write_text(install() / "keep.txt", "keep");
    nlohmann::ordered_json breadcrumb{{"staging_dir", staging().string()},
                                      {"install_dir", install().string()},
                                      {"ui_exe", (install() / "qor_client").string()},
                                      {"service_name", "qor-agent"},
                                      {"version", "2.0"}};
    write_text(breadcrumb_file(), breadcrumb.dump(2));
    write_session_table(std::nullopt);
  }

  std::filesystem::path staging() const { return root_.path() / "update" / "staging"; }
  std::filesystem::path install() const { return root_.path() / "install"; }
  std::filesystem::path breadcrumb_file() const { return root_.path() / "update" / "breadcrumb.json"; }
  std::filesystem::path log_file() const { return root_.path() / "logs" / "updater.log"; }

  void write_session_table(std::optional<unsigned> console) {
    write_text(session_table_, "{\"console\": " + (console ? std::to_string(*console) : "null") +
                                   ", \"sessions\": [{\"id\": 1, \"state\": \"active\", \"uid\": " +
                                   std::to_string(::getuid()) + ", \"gid\": " + std::to_string(::getgid()) +
                                   ", \"home\": \"" + root_.path().string() + "\"}]}");
    // Run as root, only a table that root alone can change is trusted.
    std::filesystem::permissions(session_table_, std::filesystem::perms(0644), std::filesystem::perm_options::replace);
  }

  std::vector<std::string> run(std::vector<std::string> arguments) {
    std::vector<char*> argv{const_cast<char*>("qor-updater")};
    for (auto& argument : arguments) argv.push_back(argument.data());
    EXPECT_EQ(run_updater(static_cast<int>(argv.size()), argv.data(), log_,
                          UpdaterTools{.services = services_,
                                       .processes = terminator_,
                                       .relauncher = relauncher_,
                                       .pause = [this](std::chrono::milliseconds pause) {
                                         journal_.calls.push_back("pause " + std::to_string(pause.count()));
                                         clock_ += pause;
                                       },
                                       .now = [this] { return clock_; }}),
              0);
    return log_messages(log_file());
  }
  std::vector<std::string> run() { return run({breadcrumb_file().string()}); }

  testing::TempFolder root_;
  std::filesystem::path session_table_ = root_.path() / "sessions.json";
  Journal journal_;
  ScriptedServiceControl services_{journal_};
  RecordingTerminator terminator_{journal_};
  platform::linux_impl::SessionTableFile sessions_{session_table_};
  ClientRelauncher relauncher_{sessions_};
  UpdaterLog log_{log_file()};
  std::chrono::steady_clock::time_point clock_{};
};

TEST_F(UpdateRunTest, StopsSwapsStartsRelaunchesAndCleansUp) {
  write_session_table(1);
  services_.answers = {platform::ServiceQuery::running, platform::ServiceQuery::running,
                       platform::ServiceQuery::stopped};
  const auto messages = run();

  EXPECT_EQ(messages, (std::vector<std::string>{
                          "updater start: version=2.0 install=" + install().string() + " staging=" + staging().string(),
                          "stopping service\u2026",
                          "killing UI + agent + sing-box\u2026",
                          "swapping files\u2026",
                          "swapped 2 files",
                          "starting service\u2026",
                          "UI relaunched in user session",
                          "update applied successfully",
                      }));
  EXPECT_EQ(journal_.calls, (std::vector<std::string>{
                                "stop qor-agent", "query qor-agent", "pause 500", "query qor-agent", "pause 500",
                                "query qor-agent", "end qor_client +children", "end QOR.Agent", "end sing-box",
                                "pause 800", "start qor-agent"}));
  EXPECT_EQ(read_text(install() / "agent" / "QOR.Agent"), "new agent");
  EXPECT_EQ(read_text(install() / "keep.txt"), "keep");
  EXPECT_FALSE(std::filesystem::exists(staging()));
  EXPECT_FALSE(std::filesystem::exists(breadcrumb_file()));
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "update"));
  for (int i = 0; i < 200 && !std::filesystem::exists(root_.path() / "client-started"); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(read_text(root_.path() / "client-started"), "started\n");
}

TEST_F(UpdateRunTest, StopWaitEndsOnStoppedUnknownOrTimeout) {
  const struct {
    const char* name;
    std::deque<Result<platform::ServiceQuery>> answers;
    std::size_t queries;
    std::vector<std::string> extra_lines;
  } cases[] = {
      {"already stopped", {platform::ServiceQuery::stopped}, 1, {}},
      {"no such service", {platform::ServiceQuery::unknown}, 1, {}},
      {"never stops", {platform::ServiceQuery::running}, 42,
       {"service did not reach STOPPED within timeout \u2014 proceeding"}},
      {"cannot ask", {fail("No such file or directory"), platform::ServiceQuery::stopped}, 2,
       {"sc query failed (retrying): No such file or directory"}},
  };
  for (const auto& c : cases) {
    journal_.calls.clear();
    std::filesystem::remove(log_file());
    services_.answers = c.answers;
    write_text(staging() / "qor_client", "x");
    write_text(staging() / "agent" / "QOR.Agent", "x");
    nlohmann::ordered_json breadcrumb{{"staging_dir", staging().string()}, {"install_dir", install().string()},
                                      {"ui_exe", (install() / "qor_client").string()}, {"service_name", "qor-agent"},
                                      {"version", "2.0"}};
    write_text(breadcrumb_file(), breadcrumb.dump(2));
    const auto messages = run();
    EXPECT_EQ(std::ranges::count_if(journal_.calls, [](const std::string& call) { return call.starts_with("query"); }),
              static_cast<std::ptrdiff_t>(c.queries))
        << c.name;
    for (const auto& line : c.extra_lines) EXPECT_EQ(std::ranges::count(messages, line), 1) << c.name << ": " << line;
    EXPECT_EQ(messages.back(), "update applied successfully") << c.name;
  }
}

TEST_F(UpdateRunTest, NobodyAtTheConsoleStillSucceeds) {
  const auto messages = run();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "UI relaunch failed (non-fatal): no active console session");
  EXPECT_EQ(messages.back(), "update applied successfully");
}

TEST_F(UpdateRunTest, AnIncompleteReleaseIsNotSwappedAndNothingIsRestarted) {
  std::filesystem::remove(staging() / "qor_client");
  const auto messages = run();
  EXPECT_EQ(messages.back(), "FATAL: staging missing qor_client \u2014 refusing to swap");
  EXPECT_EQ(std::ranges::count(journal_.calls, std::string("start qor-agent")), 0);
  EXPECT_EQ(read_text(install() / "qor_client"), "old client");
  EXPECT_TRUE(std::filesystem::exists(breadcrumb_file()));

  std::filesystem::remove(log_file());
  write_text(staging() / "qor_client", "x");
  std::filesystem::remove(staging() / "agent" / "QOR.Agent");
  std::filesystem::create_directories(staging() / "agent" / "QOR.Agent");
  EXPECT_EQ(run().back(), "FATAL: staging missing agent/QOR.Agent \u2014 refusing to swap");
}

TEST_F(UpdateRunTest, BadStartsWriteOneFatalLineAndTouchNothing) {
  EXPECT_EQ(run({}), std::vector<std::string>{"FATAL: no breadcrumb path argument"});
  std::filesystem::remove(log_file());
  write_text(breadcrumb_file(), R"({"staging_dir": "/s"})");
  EXPECT_EQ(run(), std::vector<std::string>{"FATAL: parse breadcrumb: missing field `install_dir`"});
  EXPECT_TRUE(journal_.calls.empty());
}

}  // namespace
}  // namespace qor::updater
