/*
 * Runs run_updater end to end in temporary folders. It uses scripted service answers, a recording
 * process terminator, a session table file read by the Linux session directory, and a clock that
 * moves only when a pause is requested. Every service call, program ending and pause goes into one
 * journal, so the order of steps can be compared; the log file supplies the messages. Cases cover
 * the full run, each exit from the stop wait, nobody at the console, a staged release refused
 * before anything stops, a swap that replaced nothing, and one that failed partway. Bad starts are
 * covered too.
 */
#include "update_run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <nlohmann/json.hpp>

#include "qor/platform/linux/session_table_file.h"
#include "qor/release_info.h"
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
    // Answers are used in order until one is left, which then repeats: {running, stopped} gives
    // running, stopped, stopped.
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
  void end_programs_in(const std::filesystem::path& folder) override {
    journal_.calls.push_back("end programs in " + folder.string());
  }

 private:
  Journal& journal_;
};

class UpdateRunTest : public ::testing::Test {
 protected:
  UpdateRunTest() {
    // By default the first query already says stopped, so the wait costs one query and no pause.
    services_.answers.push_back(platform::ServiceQuery::stopped);
    write_staging();
    // The installed client is a script that writes "old" to client-started, so a test can tell
    // which client was launched.
    write_text(install() / "qor_client", "#!/bin/sh\necho old > '" + (root_.path() / "client-started").string() + "'\n");
    std::filesystem::permissions(install() / "qor_client", std::filesystem::perms(0755));
    write_text(install() / "keep.txt", "keep");
    // By default there is no console session, so relaunch fails unless a test writes a console id.
    write_session_table(std::nullopt);
  }

  // A release of this platform in the staging folder, and the hand-off file that names it.
  void write_staging(const std::filesystem::path& client = {}) {
    // The staged client writes "started" instead; with agent/QOR.Agent and release.json, the
    // release has three files.
    write_text(staging() / "qor_client", "#!/bin/sh\necho started > '" + (root_.path() / "client-started").string() + "'\n");
    std::filesystem::permissions(staging() / "qor_client", std::filesystem::perms(0755));
    write_text(staging() / "agent" / "QOR.Agent", "new agent");
    // The platform is this build's own, so check_release accepts the release unless a case spoils
    // it.
    write_text(staging() / "release.json",
               ReleaseInfo{.version = "2.0", .platform = std::string(this_release_platform())}.text());
    nlohmann::ordered_json breadcrumb{{"staging_dir", staging().string()},
                                      {"install_dir", install().string()},
                                      {"ui_exe", (client.empty() ? install() / "qor_client" : client).string()},
                                      {"service_name", "qor-agent"},
                                      {"version", "2.0"}};
    write_text(breadcrumb_file(), breadcrumb.dump(2));
  }

  std::string client_started() const {
    // Waits up to 200 polls of 10 ms, about 2 s, for the client script to write its file; an empty
    // result means it did not run in that time.
    for (int i = 0; i < 200 && read_text(root_.path() / "client-started").empty(); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    return read_text(root_.path() / "client-started");
  }

  std::filesystem::path staging() const { return root_.path() / "update" / "staging"; }
  std::filesystem::path install() const { return root_.path() / "install"; }
  std::filesystem::path breadcrumb_file() const { return root_.path() / "update" / "breadcrumb.json"; }
  std::filesystem::path log_file() const { return root_.path() / "logs" / "updater.log"; }

  void write_session_table(std::optional<unsigned> console) {
    // One active session with id 1 for the current user and group; the console is that id, or
    // null.
    write_text(session_table_, "{\"console\": " + (console ? std::to_string(*console) : "null") +
                                   ", \"sessions\": [{\"id\": 1, \"state\": \"active\", \"uid\": " +
                                   std::to_string(::getuid()) + ", \"gid\": " + std::to_string(::getgid()) +
                                   ", \"home\": \"" + root_.path().string() + "\"}]}");
    // Run as root, only a table that root alone can change is trusted.
    std::filesystem::permissions(session_table_, std::filesystem::perms(0644), std::filesystem::perm_options::replace);
  }

  std::vector<std::string> run(std::vector<std::string> arguments) {
    // argv[0] is a program name, because run_updater takes the breadcrumb path from argv[1].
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
  // Declared after session_table_, so it receives the path once that member is built.
  platform::linux_impl::SessionTableFile sessions_{session_table_};
  ClientRelauncher relauncher_{sessions_};
  UpdaterLog log_{log_file()};
  std::chrono::steady_clock::time_point clock_{};
};

TEST_F(UpdateRunTest, StopsSwapsStartsRelaunchesAndCleansUp) {
  write_session_table(1);
  // Running twice, then stopped: three queries with a 500 ms pause between each pair.
  services_.answers = {platform::ServiceQuery::running, platform::ServiceQuery::running,
                       platform::ServiceQuery::stopped};
  const auto messages = run();

  EXPECT_EQ(messages, (std::vector<std::string>{
                          "updater start: version=2.0 install=" + install().string() + " staging=" + staging().string(),
                          "stopping service\u2026",
                          "killing UI + agent + sing-box\u2026",
                          "swapping files\u2026",
                          "swapped 3 files",
                          "starting service\u2026",
                          "UI relaunched in user session",
                          "update applied successfully",
                      }));
  // The journal shows no pause after the last query, and the start only after the programs are
  // ended and the 800 ms pause has run.
  EXPECT_EQ(journal_.calls, (std::vector<std::string>{
                                "stop qor-agent", "query qor-agent", "pause 500", "query qor-agent", "pause 500",
                                "query qor-agent", "end programs in " + install().string(), "pause 800",
                                "start qor-agent"}));
  EXPECT_EQ(read_text(install() / "agent" / "QOR.Agent"), "new agent");
  EXPECT_EQ(read_text(install() / "keep.txt"), "keep");
  EXPECT_FALSE(std::filesystem::exists(staging()));
  EXPECT_FALSE(std::filesystem::exists(breadcrumb_file()));
  // Only staging and the hand-off file are removed; the update folder that held them stays.
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "update"));
  // The staged script ran, so the client was launched from the file the swap put in place.
  EXPECT_EQ(client_started(), "started\n");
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
  // "never stops": the clock passes 20 s at the 42nd query; "cannot ask": the failed query is
  // retried once, and then stopped ends the wait.
  for (const auto& c : cases) {
    journal_.calls.clear();
    std::filesystem::remove(log_file());
    services_.answers = c.answers;
    // Each case rewrites staging and the hand-off file, because the previous run deleted both.
    write_staging();
    const auto messages = run();
    EXPECT_EQ(std::ranges::count_if(journal_.calls, [](const std::string& call) { return call.starts_with("query"); }),
              static_cast<std::ptrdiff_t>(c.queries))
        << c.name;
    for (const auto& line : c.extra_lines) EXPECT_EQ(std::ranges::count(messages, line), 1) << c.name << ": " << line;
    EXPECT_EQ(messages.back(), "update applied successfully") << c.name;
  }
}

TEST_F(UpdateRunTest, NobodyAtTheConsoleStillSucceeds) {
  // The default session table has no console, so relaunch fails, yet the run still ends in
  // success, with the failure on the line just before.
  const auto messages = run();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "UI relaunch failed (non-fatal): no active console session");
  EXPECT_EQ(messages.back(), "update applied successfully");
}

TEST_F(UpdateRunTest, AnIncompleteOrForeignReleaseStopsNothing) {
  // A release file that names a platform other than this one.
  const std::string other_platform = ReleaseInfo{.version = "2.0", .platform = "plan9-mips"}.text();
  const struct {
    const char* name;
    std::function<void()> spoil;
    std::string fatal;
  } cases[] = {
      {"no client", [&] { std::filesystem::remove(staging() / "qor_client"); },
       "staging missing qor_client \u2014 refusing to swap"},
      {"agent is a folder",
       [&] {
         // A folder with the agent program's name takes its place, which check_release refuses.
         std::filesystem::remove(staging() / "agent" / "QOR.Agent");
         std::filesystem::create_directories(staging() / "agent" / "QOR.Agent");
       },
       "staging missing agent/QOR.Agent \u2014 refusing to swap"},
      {"no release file", [&] { std::filesystem::remove(staging() / "release.json"); },
       "staging release.json: No such file or directory"},
      {"release file of no use", [&] { write_text(staging() / "release.json", "{\"version\": \"2.0\"}"); },
       "staging release.json: \"platform\" must be a non-empty string"},
      {"another platform", [&] { write_text(staging() / "release.json", other_platform); },
       "staging is for plan9-mips, not " + std::string(this_release_platform()) + " \u2014 refusing to swap"},
  };
  for (const auto& c : cases) {
    // Staging is rebuilt from scratch so that one case's spoiling does not carry into the next.
    std::filesystem::remove_all(staging());
    std::filesystem::remove(log_file());
    write_staging();
    c.spoil();
    const auto messages = run();
    // Exactly the start line and the FATAL line, nothing in between.
    ASSERT_EQ(messages.size(), 2u) << c.name;
    EXPECT_EQ(messages.back(), "FATAL: " + c.fatal) << c.name;
    EXPECT_TRUE(journal_.calls.empty()) << c.name << ": the service and the programs are left running";
    // install/agent exists only after a swap, so its absence shows nothing was copied.
    EXPECT_FALSE(std::filesystem::exists(install() / "agent")) << c.name;
    // The hand-off file stays because clean_up never ran.
    EXPECT_TRUE(std::filesystem::exists(breadcrumb_file())) << c.name;
  }
}

TEST_F(UpdateRunTest, ASwapThatReplacedNothingStartsTheInstalledVersionAgain) {
  write_session_table(1);
  // The client the hand-off names is where no release file goes, so it stays runnable.
  const auto client = install() / "installed-client";
  // This client writes "old", so the output shows that the installed client, not the staged one,
  // was started.
  write_text(client, "#!/bin/sh\necho old > '" + (root_.path() / "client-started").string() + "'\n");
  std::filesystem::permissions(client, std::filesystem::perms(0755));
  write_staging(client);
  // A folder where the release has a file cannot be replaced, however often the copy is tried:
  // with every file of the release blocked, the first the swap meets fails.
  for (const auto* name : {"qor_client", "release.json", "agent/QOR.Agent"}) {
    // Every release file, release.json included, is blocked, so whichever the swap reaches first
    // fails with zero files copied.
    std::filesystem::remove(install() / name);
    std::filesystem::create_directories(install() / name / "in-the-way");
  }

  const auto messages = run();
  ASSERT_GE(messages.size(), 5u);
  EXPECT_EQ(messages.back().rfind("FATAL: copy ", 0), 0u) << messages.back();
  // The three lines before FATAL come from restart_installed.
  EXPECT_EQ(std::vector<std::string>(messages.end() - 4, messages.end() - 1),
            (std::vector<std::string>{"nothing was replaced \u2014 starting the installed version again",
                                      "starting service\u2026", "UI relaunched in user session"}));
  // The start appears once and as the last call: it is the restart, not a normal start after a
  // swap.
  EXPECT_EQ(std::ranges::count(journal_.calls, std::string("start qor-agent")), 1);
  EXPECT_EQ(journal_.calls.back(), "start qor-agent");
  EXPECT_EQ(client_started(), "old\n");
  // Staging stays for a later attempt because clean_up is skipped on failure.
  EXPECT_TRUE(std::filesystem::exists(staging()));
}

TEST_F(UpdateRunTest, APartlySwappedInstallationIsLeftStopped) {
  // Only the entry of the staging folder that the swap meets last is blocked (the test asks the
  // file system for the same listing), so the others are replaced before the swap fails.
  std::vector<std::filesystem::path> entries;
  // Taking the last entry of this listing relies on a second listing of the same folder coming in
  // the same order.
  for (const auto& entry : std::filesystem::directory_iterator(staging())) entries.push_back(entry.path().filename());
  auto blocked = install() / entries.back();
  // If the last entry is the agent folder, its one file is blocked instead, because folders are
  // merged rather than replaced.
  if (entries.back() == "agent") blocked /= "QOR.Agent";
  std::filesystem::remove(blocked);
  std::filesystem::create_directories(blocked / "in-the-way");

  const auto messages = run();
  EXPECT_EQ(messages.back().rfind("FATAL: copy ", 0), 0u) << messages.back();
  // No start: with some files already replaced, the service is left stopped.
  EXPECT_EQ(std::ranges::count(journal_.calls, std::string("start qor-agent")), 0);
  EXPECT_EQ(std::ranges::count(messages, std::string("starting service\u2026")), 0);
  // No client ran, neither the old one nor the new one.
  EXPECT_TRUE(read_text(root_.path() / "client-started").empty());
}

TEST_F(UpdateRunTest, BadStartsWriteOneFatalLineAndTouchNothing) {
  // With no argument, the run stops before reading anything.
  EXPECT_EQ(run({}), std::vector<std::string>{"FATAL: no breadcrumb path argument"});
  std::filesystem::remove(log_file());
  // The file names only staging_dir, so parsing fails at install_dir, the first missing field in
  // kFields order.
  write_text(breadcrumb_file(), R"({"staging_dir": "/s"})");
  EXPECT_EQ(run(), std::vector<std::string>{"FATAL: parse breadcrumb: missing field `install_dir`"});
  // The journal is empty after both runs, so neither reached the service.
  EXPECT_TRUE(journal_.calls.empty());
}

}  // namespace
}  // namespace qor::updater
