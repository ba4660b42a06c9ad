// The legacy launcher with the fake tunnel program placed beside a stand-in program folder.
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include "async_test.h"
#include "core/vpn/singbox_launcher.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using testing::runAsync;
using Json = nlohmann::ordered_json;

// Reduces a LaunchResult to a short string so each test compares it with one EXPECT_EQ. Any
// alternative other than ok, missing and needs admin is taken as LaunchSpawnFailed, and its
// message follows "failed: ".
QString describe(const LaunchResult& result) {
  if (std::holds_alternative<LaunchOk>(result)) return QStringLiteral("ok");
  if (std::holds_alternative<LaunchExecutableMissing>(result)) return QStringLiteral("missing");
  if (std::holds_alternative<LaunchNeedsAdmin>(result)) return QStringLiteral("needs admin");
  return QStringLiteral("failed: ") + std::get<LaunchSpawnFailed>(result).message;
}

// A profile the fake tunnel program acts on.
Json fakeProfile(Json behaviour) {
  // A mixed inbound on port 2080 and one vless outbound. The "fake_singbox" entry carries what the
  // fake program should do: lines to print, when to exit, which exit code to return or whether to
  // ignore SIGTERM.
  return Json{{"inbounds", Json::array({{{"type", "mixed"}, {"listen_port", 2080}}})},
              {"outbounds", Json::array({{{"type", "vless"}, {"tag", "proxy"}, {"server", "203.0.113.7"}}})},
              {"fake_singbox", std::move(behaviour)}};
}

class SingboxLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(QOR_FAKE_SINGBOX)
    // Without the fake program's path compiled in, every test here is skipped before it touches
    // the file system.
    GTEST_SKIP() << "the fake tunnel program is not built";
#else
    testing::ensureApplication();
    // The "singbox" subfolder is the first place the launcher looks, so every test starts with an
    // executable it can find.
    place(programs / "singbox");
#endif
  }

  // create_symlink throws if the link already exists, so each folder can be placed once until it
  // is removed.
  void place(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(QOR_FAKE_SINGBOX, folder / "sing-box");
  }

  // stop waits this long after asking the program to end before it kills it; the kill test passes
  // 1s to stay short.
  SingboxLauncher launcher(std::chrono::milliseconds stopLimit = 5s) {
    return SingboxLauncher(SingboxLauncherOptions{.executableFolder = programs,
                                                  .runtimeFolder = runtime,
                                                  .dohResolver = "https://9.9.9.9/dns-query",
                                                  .stopLimit = stopLimit});
  }

  // dir must be declared before the paths built from it, because members are initialised in
  // declaration order.
  QTemporaryDir dir;
  std::filesystem::path root = dir.path().toStdString();
  std::filesystem::path programs = root / "app";
  std::filesystem::path runtime = root / "qor-singbox";
};

TEST_F(SingboxLauncherTest, FindsSingBoxInTheFirstOfItsThreePlaces) {
  auto subject = launcher();
  // With a link in both programs/singbox and programs, the singbox subfolder still wins.
  place(programs);
  EXPECT_EQ(subject.locateExecutable(), programs / "singbox" / "sing-box");
  std::filesystem::remove_all(programs / "singbox");
  EXPECT_EQ(subject.locateExecutable(), programs / "sing-box");
  place(programs / "data" / "singbox");
  EXPECT_EQ(subject.locateExecutable(), programs / "data" / "singbox" / "sing-box");

  // With the whole program folder gone no place holds the executable, so start answers
  // LaunchExecutableMissing.
  std::filesystem::remove_all(programs);
  runAsync([&]() -> QCoro::Task<void> {
    const Json profile = fakeProfile(Json::object());
    const auto result = co_await subject.start(profile, SingboxMode::tun);
    EXPECT_EQ(describe(result), QStringLiteral("missing"));
  });
}

// A tun start whose program exits at once is judged by its stderr. An access-denied line gives
// LaunchNeedsAdmin; anything else gives a failure with the exit code and at most 200 characters of
// stderr. Example: 250 'e' characters with code 2 become "sing-box exited (code 2): " followed by
// 200 'e' and "…".
TEST_F(SingboxLauncherTest, ATunStartThatEndsAtOnceIsReadForMissingRightsOrCutTo200Characters) {
  const std::string unrelated(250, 'e');
  const struct {
    Json behaviour;
    QString expected;
  } cases[] = {
      {{{"stderr", {"FATAL start inbound/tun[tun-in]: open interface take: Access is denied."}}, {"exit_after_ms", 0}},
       QStringLiteral("needs admin")},
      {{{"stderr", {unrelated}}, {"exit_after_ms", 0}, {"exit_code", 2}},
       QStringLiteral("failed: sing-box exited (code 2): ") + QString(200, u'e') + QStringLiteral("…")},
  };
  // One launcher serves both cases, so a run that has already exited must not block the next
  // start.
  auto subject = launcher();
  for (const auto& testCase : cases) {
    runAsync([&]() -> QCoro::Task<void> {
      const Json profile = fakeProfile(testCase.behaviour);
      const auto result = co_await subject.start(profile, SingboxMode::tun);
      EXPECT_EQ(describe(result), testCase.expected);
    });
  }
}

TEST_F(SingboxLauncherTest, ASystemProxyStartIsUpAtOnceAndItsEarlyExitArrivesLater) {
  auto subject = launcher();
  runAsync([&]() -> QCoro::Task<void> {
    const Json exiting = fakeProfile({{"exit_after_ms", 0}, {"exit_code", 4}});
    // A systemProxy start reports ok without waiting to see whether the program lasts, so exit
    // code 4 is only seen through the run.
    const auto first = co_await subject.start(exiting, SingboxMode::systemProxy);
    EXPECT_EQ(describe(first), QStringLiteral("ok"));
    // latestRun outlives the process, so its exit code can still be read after the exit.
    const auto run = subject.latestRun();
    EXPECT_TRUE(co_await run->waitForExit(5s));
    EXPECT_EQ(run->exitCode(), 4);
    EXPECT_FALSE(subject.isRunning());

    // The written configuration: the system-proxy patch, two-space indents, readable by this user alone.
    std::ifstream written(runtime / "config.json");
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    // Checks the layout: "inbounds" indented by two spaces, its first object by four, and "type"
    // first, because ordered_json keeps the insertion order.
    EXPECT_NE(text.find("\n  \"inbounds\": [\n    {\n      \"type\": \"mixed\""), std::string::npos) << text;
    EXPECT_EQ(Json::parse(text)["inbounds"][0]["set_system_proxy"], true);
    struct stat fileStatus {}, folderStatus {};
    ::stat((runtime / "config.json").c_str(), &fileStatus);
    ::stat(runtime.c_str(), &folderStatus);
    // Masking with 0777 drops the file-type bits: 0600 lets only the owner read and write the
    // file, and 0700 lets only the owner enter the folder.
    EXPECT_EQ(fileStatus.st_mode & 0777, 0600u);
    EXPECT_EQ(folderStatus.st_mode & 0777, 0700u);

    const Json healthy = fakeProfile({{"print_lines", 250}});
    const auto second = co_await subject.start(healthy, SingboxMode::tun);
    EXPECT_EQ(describe(second), QStringLiteral("ok"));
    const auto third = co_await subject.start(healthy, SingboxMode::tun);
    // A second start while the first run is alive is refused. The file written by the second
    // start, with the tun patch and interface_name "qor-tun", stays in place.
    EXPECT_EQ(describe(third), QStringLiteral("failed: already running"));
    EXPECT_EQ(Json::parse(std::ifstream(runtime / "config.json"))["inbounds"][0]["interface_name"], "qor-tun");

    EXPECT_TRUE(co_await testing::waitUntil([&] { return subject.logRing().lines().back() == u"[out] line 250"; }));
    EXPECT_EQ(subject.logRing().lines().size(), 200u);
    EXPECT_EQ(subject.logRing().lines().front(), QStringLiteral("[out] line 51"));
    co_await subject.stop();
    EXPECT_FALSE(subject.isRunning());
  });
}

TEST_F(SingboxLauncherTest, StopKillsAProgramThatIgnoresTermination) {
  auto subject = launcher(1s);
  runAsync([&]() -> QCoro::Task<void> {
    // The "ready" line is printed only after SIGTERM handling is replaced, so waiting for it makes
    // sure stop really meets a program that ignores termination.
    const Json stubborn = fakeProfile({{"ignore_sigterm", true}, {"stdout", {"ready"}}});
    const auto started = co_await subject.start(stubborn, SingboxMode::systemProxy);
    EXPECT_EQ(describe(started), QStringLiteral("ok"));
    // Its first line comes once it has taken over termination requests.
    EXPECT_TRUE(co_await testing::waitUntil([&] { return !subject.logRing().lines().empty(); }));
    const auto before = std::chrono::steady_clock::now();
    co_await subject.stop();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_GE(took, 900ms);  // Qt's coarse timers may fire up to 5% early
    EXPECT_LT(took, 4s);
    EXPECT_FALSE(subject.isRunning());
    // -9 is the exit code reported for the kill that follows once the 1s stop limit has passed.
    EXPECT_EQ(subject.latestRun()->exitCode(), -9);
  });
}

TEST_F(SingboxLauncherTest, AConfigurationFolderSomeoneElseControlsIsRefused) {
  std::filesystem::create_directories(root / "elsewhere");
  // The runtime folder is a symlink to another folder; the launcher must refuse it rather than
  // write the configuration through it.
  std::filesystem::create_directory_symlink(root / "elsewhere", runtime);
  auto subject = launcher();
  runAsync([&]() -> QCoro::Task<void> {
    const Json profile = fakeProfile(Json::object());
    const auto linked = co_await subject.start(profile, SingboxMode::tun);
    EXPECT_EQ(describe(linked), QStringLiteral("failed: cannot spawn sing-box: %1 is not a folder of its own (a link or a file)")
                                    .arg(QString::fromStdString(runtime.string())));
  });
  // The refusal happened before any write: the link's target holds no config.json.
  EXPECT_FALSE(std::filesystem::exists(root / "elsewhere" / "config.json"));

  if (::geteuid() != 0) return;  // only root can hand a folder to another user
  std::filesystem::remove(runtime);
  std::filesystem::create_directory(runtime);
  // Hands a real folder to uid and gid 65534, which is not the current user, to reach the
  // ownership check.
  ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
  runAsync([&]() -> QCoro::Task<void> {
    const Json profile = fakeProfile(Json::object());
    const auto foreign = co_await subject.start(profile, SingboxMode::tun);
    EXPECT_EQ(describe(foreign), QStringLiteral("failed: cannot spawn sing-box: %1 belongs to another user")
                                     .arg(QString::fromStdString(runtime.string())));
  });
}

}  // namespace
}  // namespace qor::client
