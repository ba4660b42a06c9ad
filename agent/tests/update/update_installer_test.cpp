/*
 * Runs UpdateInstaller end to end against a local HTTPS server. Each test builds a signed release
 * archive with make_release, serves it, calls apply on a fresh io_context, then polls status until
 * the background pipeline reaches applying or failed. Success shows in what the pipeline leaves in
 * the update folder (the staging tree, breadcrumb.json and a copied updater) and in a shell-script
 * updater that records its argument and working directory into a marker file. Refused or
 * superseded installations must leave no staging folder, breadcrumb or updater run, and the
 * installed agent file must stay as it was. One UpdateProgress is shared by the installer and by
 * any pipeline a test builds by hand.
 */
#include "update/update_installer.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <condition_variable>
#include <thread>

#include "qor/release_info.h"
#include "release_archive.h"
#include "release_signer.h"
#include "test_https_server.h"
#include "test_release_key.h"
#include "update/installation_pipeline.h"
#include "update/package_downloader.h"
#include "update_test_support.h"

namespace qor::agent::update {
namespace {

using namespace std::chrono_literals;
using qor::testing::CapturedLog;
using qor::testing::read_text;
using qor::testing::TempFolder;
using qor::testing::write_text;

// The downloader's size limit. Tests serve bodies just past it to trigger both size refusals.
constexpr std::uint64_t kCap = PackageDownloader::kSizeCap;

// A signed package: the zip bytes plus the digest and signature computed over exactly those bytes.
struct Release {
  std::vector<std::uint8_t> package;
  release::ReleaseSignature signature;
};

// Stamps the version with the platform this build reports, so the platform check passes and only
// the version decides.
ReleaseInfo release_of_this_platform(const std::string& version) {
  return ReleaseInfo{.version = version, .platform = std::string(this_release_platform())};
}

// What a test package holds besides its updater.
struct PackageContent {
  // The defaults make a complete, acceptable 2.0 package. Each refusal case changes or drops one
  // part.
  ReleaseInfo info = release_of_this_platform("2.0");
  bool release_file = true;
  bool client = true;
};

// A package with the release layout; `updater_marker` non-empty adds an updater that records
// how it was started into that file.
Release make_release(const std::string& updater_marker, const char* seed = qor::testing::kTestReleaseSeedHex,
                     const PackageContent& content = {}) {
  release::ReleaseArchive archive;
  const auto text = [](std::string s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  if (content.client) {
    EXPECT_TRUE(archive.add("qor_client", text("new client"), true));
  }
  EXPECT_TRUE(archive.add("agent/QOR.Agent", text("new agent"), true));
  if (content.release_file) {
    EXPECT_TRUE(archive.add_release_info(content.info));
  }
  // The script writes "package", its first argument and its working directory, so a test can see
  // both what the updater was handed and where it was started.
  if (!updater_marker.empty()) {
    EXPECT_TRUE(archive.add("agent/qor-updater",
                            text("#!/bin/sh\necho \"package $1 $(pwd)\" > '" + updater_marker + "'\n"), true));
  }
  Release release{archive.finish().value(), {}};
  // Signing comes last, over the finished bytes. Another seed yields a package that the configured
  // public key must reject.
  release.signature = release::ReleaseSigner::from_hex(seed).value().sign(release.package);
  return release;
}

// Holds a download open until the test lets it go.
class Gate {
 public:
  // The predicate makes a wait() after open() return at once and absorbs spurious wakeups. It
  // blocks the server's handler thread, not the test.
  void wait() {
    std::unique_lock lock(mutex_);
    open_.wait(lock, [this] { return opened_; });
  }
  // The flag is set under the lock before notifying, so a waiter cannot miss it.
  void open() {
    std::lock_guard lock(mutex_);
    opened_ = true;
    open_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  bool opened_ = false;
};

class UpdateInstallerTest : public ::testing::Test {
 protected:
  // The installed agent exists before every test, so tests can check that the pipeline never
  // overwrites it.
  UpdateInstallerTest() : server_(root_.path() / "ca.pem") {
    std::filesystem::create_directories(agent_folder());
    write_text(agent_folder() / "QOR.Agent", "installed agent", true);
  }

  std::filesystem::path install_folder() const { return root_.path() / "install"; }
  std::filesystem::path agent_folder() const { return install_folder() / "agent"; }
  std::filesystem::path update_folder() const { return root_.path() / "data" / "update"; }
  std::filesystem::path marker() const { return root_.path() / "updater-ran"; }

  UpdateSettings settings() const {
    return UpdateSettings{.allowed_host = "127.0.0.1",
                          .release_public_key_hex = qor::testing::kTestReleasePublicKeyHex,
                          .trusted_ca_file = server_.ca_file()};
  }
  // The breadcrumb's install_dir comes out as the parent of the agent folder, as the first test
  // checks.
  InstallationPaths paths() const {
    return InstallationPaths{.update_folder = update_folder(), .agent_executable = agent_folder() / "QOR.Agent"};
  }

  // Serves `body` at `path`; with a gate, each download waits until the gate is opened.
  void serve(const std::string& path, std::vector<std::uint8_t> body, Gate* gate = nullptr) {
    // The body is moved into the handler, which runs on the server's thread for each request. A
    // gate pointer must outlive every request that uses it.
    server_.server().Get(path, [body = std::move(body), gate](const httplib::Request&, httplib::Response& response) {
      if (gate) gate->wait();
      response.set_content(std::string(body.begin(), body.end()), "application/zip");
    });
  }

  // use_future turns the coroutine into a future, and io.run() drives it to completion on this
  // thread. The outcome only covers acceptance; the download continues in the background, which is
  // why tests poll status afterwards.
  UpdateInstaller::Outcome apply(const nlohmann::json& params) {
    asio::io_context io;
    auto outcome = asio::co_spawn(io, installer_.apply(params), asio::use_future);
    io.run();
    return outcome.get();
  }

  // The version defaults to the one make_release writes into the package, so the version match
  // check passes.
  nlohmann::json apply_params(const std::string& path, const release::ReleaseSignature& signature,
                              const std::string& version = "2.0") const {
    return {{"url", server_.url(path)}, {"sha256", signature.sha256_hex}, {"sig", signature.signature_hex},
            {"version", version}};
  }

  nlohmann::json status() const { return installer_.status().value(); }

  // Waits until the installation has left the running phases (or applies), returns the status.
  nlohmann::json wait_until_settled(std::chrono::seconds limit = 60s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto current = status();
      const auto phase = current["phase"].get<std::string>();
      // applying counts as settled because the pipeline hands off there. On timeout the last
      // status is returned, so the caller's comparison fails and shows it.
      if (phase == "failed" || phase == "applying" || std::chrono::steady_clock::now() > deadline) return current;
      std::this_thread::sleep_for(10ms);
    }
  }

  // Declaration order matters: root_ must exist before server_ uses its path, and installer_ is
  // built last from settings() and paths(), which read both.
  TempFolder root_;
  qor::testing::TestHttpsServer server_;
  // Shared with the installer and with hand-built pipelines, so a test can begin or override
  // installations directly.
  std::shared_ptr<UpdateProgress> progress_ = std::make_shared<UpdateProgress>();
  UpdateInstaller installer_{progress_, settings(), paths()};
};

// Polls up to 500 times at 10 ms, about five seconds, because the detached updater may write after
// the pipeline settles. An empty file counts as absent.
bool eventually_exists(const std::filesystem::path& file) {
  for (int i = 0; i < 500 && read_text(file).empty(); ++i) std::this_thread::sleep_for(10ms);
  return !read_text(file).empty();
}

TEST_F(UpdateInstallerTest, InstallsASignedReleaseAndStartsItsUpdaterDetached) {
  CapturedLog log;
  auto release = make_release(marker().string(), qor::testing::kTestReleaseSeedHex,
                              {.info = release_of_this_platform("2.0 beta")});
  // The digest is sent in upper case and the version contains a space, checking that both are
  // accepted and that the version reaches breadcrumb and log verbatim.
  std::string upper_digest = release.signature.sha256_hex;
  for (auto& c : upper_digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  release.signature.sha256_hex = upper_digest;
  serve("/releases/2.0.zip", release.package);
  server_.start();

  const auto accepted = apply(apply_params("/releases/2.0.zip", release.signature, "2.0 beta"));
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ(accepted->dump(), R"({"accepted":true,"phase":"downloading"})");

  EXPECT_EQ(wait_until_settled(), nlohmann::json({{"phase", "applying"}, {"version", "2.0 beta"}}));
  const auto breadcrumb = update_folder() / "breadcrumb.json";
  ASSERT_TRUE(eventually_exists(marker()));
  // The updater gets the breadcrumb path as its argument and runs from the system temp directory,
  // not from the staging or install folder.
  EXPECT_EQ(read_text(marker()),
            "package " + breadcrumb.string() + " " + std::filesystem::temp_directory_path().string() + "\n");

  // The breadcrumb points the updater at the staged files, the install folder, the desktop client
  // and the service, and it carries the requested version.
  EXPECT_EQ(read_text(breadcrumb), "{\n"
                                   "  \"staging_dir\": \"" + (update_folder() / "staging").string() + "\",\n"
                                   "  \"install_dir\": \"" + install_folder().string() + "\",\n"
                                   "  \"ui_exe\": \"" + (install_folder() / "qor_client").string() + "\",\n"
                                   "  \"service_name\": \"qor-agent\",\n"
                                   "  \"version\": \"2.0 beta\"\n"
                                   "}");
  EXPECT_EQ(read_text(update_folder() / "staging" / "qor_client"), "new client");
  // The staged updater is also copied directly into the update folder, byte for byte.
  EXPECT_EQ(read_text(update_folder() / "qor-updater"), read_text(update_folder() / "staging/agent/qor-updater"));
  EXPECT_FALSE(std::filesystem::exists(update_folder() / "package.zip")) << "the unpacked package is not kept";
  EXPECT_EQ(read_text(agent_folder() / "QOR.Agent"), "installed agent") << "the agent never touches the installation";

  // The worker logs its last lines after the updater has started, which may be after the updater ran.
  for (int i = 0; i < 500 && log.lines_containing("installer handed off").empty(); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  // Each line must appear exactly once. The first names the package size in bytes.
  for (const auto& line : {"update: package verified (sha256 + ed25519), " + std::to_string(release.package.size()) +
                               " bytes",
                           std::string("update: detached qor-updater.exe launched for 2.0 beta"),
                           std::string("update: installer handed off, awaiting service stop")}) {
    EXPECT_EQ(log.lines_containing(line).size(), 1u) << line;
  }
  // A second installation is refused while this one applies.
  EXPECT_EQ(qor::testing::failure_text(apply(apply_params("/releases/2.0.zip", release.signature))), "update already in progress");
}

TEST_F(UpdateInstallerTest, FallsBackToTheUpdaterNextToTheAgent) {
  // Only the installed copy next to the agent exists, since this package carries no updater. Its
  // marker text starts with "installed" to tell it apart.
  write_text(agent_folder() / "qor-updater", "#!/bin/sh\necho \"installed $1\" > '" + marker().string() + "'\n", true);
  const auto release = make_release("");
  serve("/p.zip", release.package);
  server_.start();

  ASSERT_TRUE(apply(apply_params("/p.zip", release.signature)));
  EXPECT_EQ(wait_until_settled()["phase"], "applying");
  ASSERT_TRUE(eventually_exists(marker()));
  EXPECT_EQ(read_text(marker()), "installed " + (update_folder() / "breadcrumb.json").string() + "\n");
}

// Sets an environment variable for one test and restores it afterwards.
class ScopedVariable {
 public:
  // Remembers any previous value, so the destructor can restore it or unset the variable if there
  // was none.
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object. The tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A service whose service manager does not help the updater out of it: the plain start follows.
class UpdaterBreakawayTest : public UpdateInstallerTest {
 protected:
  // Setting INVOCATION_ID puts the installer on the service-manager path, and PATH is narrowed to
  // tools_folder, where the breakaway tool is either absent or a stub. Both variables are restored
  // when the inner block ends, after the pipeline has settled.
  void expect_plain_start_after(const std::string& failure) {
    CapturedLog log;
    const auto release = make_release(marker().string());
    serve("/p.zip", release.package);
    server_.start();
    {
      ScopedVariable service("INVOCATION_ID", "0123456789abcdef0123456789abcdef");
      ScopedVariable path("PATH", tools_folder().c_str());
      ASSERT_TRUE(apply(apply_params("/p.zip", release.signature)));
      EXPECT_EQ(wait_until_settled()["phase"], "applying");
    }
    ASSERT_TRUE(eventually_exists(marker()));
    const auto lines = log.lines();
    std::string logged;
    for (const auto& line : lines) logged += line + "\n";
    // Exactly one retry line with the expected reason, and the marker proves that the plain start
    // still ran the updater.
    EXPECT_EQ(log.lines_containing("spawn updater with breakaway failed: " + failure + "; retrying without").size(), 1u)
        << "the log:\n" << logged;
  }

  std::filesystem::path tools_folder() const { return root_.path() / "tools"; }
};

TEST_F(UpdaterBreakawayTest, WithoutTheServiceManagersTool) {
  std::filesystem::create_directories(tools_folder());
  // An empty tools folder, so the tool cannot be found on PATH.
  expect_plain_start_after("systemd-run not found");
}

TEST_F(UpdaterBreakawayTest, WhenTheServiceManagerRefuses) {
  // A stub that exits with status 1, so the breakaway start fails with that status.
  write_text(tools_folder() / "systemd-run", "#!/bin/sh\nexit 1\n", true);
  expect_plain_start_after("systemd-run ended with status 1");
}

// Neither package nor installation holds an updater, so the pipeline fails before it writes a
// breadcrumb.
TEST_F(UpdateInstallerTest, FailsWithoutAnyUpdater) {
  const auto release = make_release("");
  serve("/p.zip", release.package);
  server_.start();
  ASSERT_TRUE(apply(apply_params("/p.zip", release.signature)));
  EXPECT_EQ(wait_until_settled(),
            nlohmann::json({{"phase", "failed"}, {"error", "qor-updater.exe not found (package nor install)"}}));
  EXPECT_FALSE(std::filesystem::exists(update_folder() / "breadcrumb.json"));
}

TEST_F(UpdateInstallerTest, ReleasesThatMustNotReplaceTheInstallationNeverReachTheUpdater) {
  // Every case is a correctly signed package that the version, platform or layout checks must
  // refuse. In the "older than the agent itself" case the error names 0.1.1, not the 0.0.9 in the
  // release file, so the agent's own version also counts as installed.
  const struct {
    const char* name;
    PackageContent content;
    std::string requested;
    std::string installed;  // the version in the installation's release file; none when empty
    std::string error;
  } cases[] = {
      {"another version than asked for", {}, "2.1", "", "package version 2.0 differs from the requested 2.1"},
      {"the installed release", {}, "2.0", "2.0", "package version 2.0 is not newer than the installed 2.0"},
      {"older than the installed release", {}, "2.0", "3.0.1", "package version 2.0 is not newer than the installed 3.0.1"},
      {"older than the agent itself", {.info = release_of_this_platform("0.1.0")}, "0.1.0", "0.0.9",
       "package version 0.1.0 is not newer than the installed 0.1.1"},
      {"built for another system", {.info = ReleaseInfo{.version = "2.0", .platform = "plan9-mips"}}, "2.0",
       "", "package is for plan9-mips, not " + std::string(this_release_platform())},
      {"no release file (a release from before they had one)", {.release_file = false}, "2.0", "",
       "read release.json: No such file or directory"},
      {"no desktop app", {.client = false}, "2.0", "", "package missing qor_client"},
  };
  // All packages are served before the server starts, each at a path indexed by its case, as the
  // loop below expects.
  std::vector<release::ReleaseSignature> signatures;
  for (const auto& c : cases) {
    auto release = make_release(marker().string(), qor::testing::kTestReleaseSeedHex, c.content);
    serve("/release-" + std::to_string(signatures.size()) + ".zip", std::move(release.package));
    signatures.push_back(release.signature);
  }
  server_.start();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    // The installed release file is reset for each case, so one case's installed version cannot
    // leak into the next.
    std::filesystem::remove(install_folder() / "release.json");
    if (!c.installed.empty()) write_text(install_folder() / "release.json", release_of_this_platform(c.installed).text());

    // apply still succeeds, because these checks run in the background pipeline. The refusal shows
    // only in the settled status.
    ASSERT_TRUE(apply(apply_params("/release-" + std::to_string(i) + ".zip", signatures[i], c.requested)));
    EXPECT_EQ(wait_until_settled(), nlohmann::json({{"phase", "failed"}, {"error", c.error}}));
    EXPECT_FALSE(std::filesystem::exists(update_folder() / "breadcrumb.json"));
    EXPECT_FALSE(std::filesystem::exists(update_folder() / "qor-updater"));
  }
  // Across all cases no updater ran and the installed agent was never replaced.
  EXPECT_FALSE(std::filesystem::exists(marker()));
  EXPECT_EQ(read_text(agent_folder() / "QOR.Agent"), "installed agent");
}

TEST_F(UpdateInstallerTest, RefusedPackagesNeverReachTheStagingFolder) {
  const auto release = make_release(marker().string());
  const auto foreign = make_release(marker().string(), qor::testing::kOtherSeedHex);
  // Incremented on the server thread while the test thread reads it afterwards, hence atomic.
  std::atomic<std::uint64_t> oversized_bytes_served{0};
  serve("/p.zip", release.package);
  serve("/foreign.zip", foreign.package);
  serve("/empty.zip", {});
  auto truncated = release.package;
  // Half the package: the download ends early and the digest no longer matches.
  truncated.resize(truncated.size() / 2);
  serve("/truncated.zip", truncated);
  server_.server().Get("/moved.zip", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/p.zip");
  });
  // Announces kCap + 1 bytes in Content-Length and produces zero-filled chunks of at most 65536
  // bytes on demand, counting what it actually hands out.
  server_.server().Get("/huge.zip", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(kCap + 1, "application/zip",
                                  [&](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                    const std::string chunk(std::min<std::size_t>(length, 65536), '\0');
                                    oversized_bytes_served += chunk.size();
                                    return sink.write(chunk.data(), chunk.size());
                                  });
  });
  server_.start();

  // Replaces the first two hex characters, so the expected digest differs from the real one. The
  // error echoes both.
  const auto tampered_digest = "00" + release.signature.sha256_hex.substr(2);
  const struct {
    const char* name;
    std::string path;
    release::ReleaseSignature signature;
    std::string error_prefix;
    // The empty default matches any message, since finding an empty string succeeds at position 0.
    std::string also_names = "";
  } cases[] = {
      {"digest of another package", "/p.zip", {tampered_digest, release.signature.signature_hex},
       "sha256 mismatch: expected " + tampered_digest + ", got " + release.signature.sha256_hex},
      {"signed with another key", "/foreign.zip", foreign.signature, "signature verification failed"},
      {"truncated", "/truncated.zip", release.signature, "sha256 mismatch: expected "},
      {"empty", "/empty.zip", release.signature, "empty package"},
      {"missing", "/nothing.zip", release.signature, "download request failed: ", "404"},
      {"redirect", "/moved.zip", release.signature, "unexpected status 302 for package download"},
      {"announced too large", "/huge.zip", release.signature, "package too large: 536870913 bytes"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(apply(apply_params(c.path, c.signature))) << c.name;
    const auto settled = wait_until_settled();
    ASSERT_EQ(settled["phase"], "failed") << c.name;
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(settled["error"].get<std::string>().rfind(c.error_prefix, 0), 0u) << c.name << ": " << settled["error"];
    EXPECT_NE(settled["error"].get<std::string>().find(c.also_names), std::string::npos) << settled["error"];
    EXPECT_FALSE(std::filesystem::exists(update_folder() / "staging")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(update_folder() / "breadcrumb.json")) << c.name;
  }
  // Refused on the announced length: the body was never read, only what the server could
  // push into socket buffers before the client hung up.
  EXPECT_LT(oversized_bytes_served.load(), 16u * 1024 * 1024);
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

// Built with an empty CA path, the downloader relies on the system store. That store does not know
// the test server's CA.
TEST_F(UpdateInstallerTest, TheSystemStoreDoesNotTrustTheTestServer) {
  serve("/p.zip", make_release("").package);
  server_.start();
  const PackageDownloader production_trust{std::filesystem::path()};
  auto file = platform::WritableFile::create_truncate(root_.path() / "p.zip", 0600).value();
  const auto refused =
      production_trust.download(server_.url("/p.zip"), file, [](std::uint64_t, std::uint64_t) { return true; });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain_text().rfind("download request failed: SSL certificate problem", 0), 0u)
      << refused.error().chain_text();
}

// Both refusals happen during validation, before progress begins or the update folder is created.
TEST_F(UpdateInstallerTest, ValidationFailuresChangeNothing) {
  server_.start();
  const auto release = make_release("");
  auto params = apply_params("/p.zip", release.signature);
  params["url"] = "https://localhost:" + std::to_string(server_.port()) + "/p.zip";
  EXPECT_EQ(qor::testing::failure_text(apply(params)), "url host not allowed: localhost");
  params["url"] = server_.url("/p.zip");
  // A version made only of spaces counts as empty.
  params["version"] = "   ";
  EXPECT_EQ(qor::testing::failure_text(apply(params)), "empty version");
  EXPECT_EQ(status(), nlohmann::json({{"phase", "idle"}}));
  EXPECT_FALSE(std::filesystem::exists(update_folder()));
}

// Chunked replies carry no length, so the cap can only be enforced while the body is read.
TEST_F(UpdateInstallerTest, AnUnannouncedStreamIsCutAtTheCapWithTheTotalUnknown) {
  // Streamed, never held: the server makes each chunk as it goes.
  server_.server().Get("/stream.zip", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("application/zip", [](std::size_t offset, httplib::DataSink& sink) {
      // The server would go on four chunks past kCap, so the body overruns unless the client stops
      // it.
      if (offset > kCap + 4 * 65536) {
        sink.done();
        return true;
      }
      static const std::string chunk(65536, 'z');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  server_.start();
  const auto release = make_release("");
  ASSERT_TRUE(apply(apply_params("/stream.zip", release.signature)));

  std::uint64_t largest_seen = 0;
  nlohmann::json current;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  for (current = status(); current["phase"] == "downloading" && std::chrono::steady_clock::now() < deadline;
       current = status()) {
    // total_bytes stays 0 throughout because no length was announced.
    EXPECT_EQ(current["total_bytes"], 0u);
    const auto downloaded = current["downloaded_bytes"].get<std::uint64_t>();
    EXPECT_LE(downloaded, kCap);
    EXPECT_EQ(downloaded % 65536, 0u) << "progress moves in whole chunks";
    largest_seen = std::max(largest_seen, downloaded);
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(current, nlohmann::json({{"phase", "failed"}, {"error", "package exceeded size cap mid-stream"}}));
  EXPECT_GT(largest_seen, 0u);
}

// The gate holds the first download open on the server, so the second apply arrives while the
// first is still downloading.
TEST_F(UpdateInstallerTest, OneInstallationAtATimeAndStatusAlwaysAnswers) {
  Gate gate;
  const auto release = make_release(marker().string());
  serve("/slow.zip", release.package, &gate);
  server_.start();

  ASSERT_TRUE(apply(apply_params("/slow.zip", release.signature)));
  EXPECT_EQ(qor::testing::failure_text(apply(apply_params("/slow.zip", release.signature))), "update already in progress");
  EXPECT_EQ(status()["phase"], "downloading");
  // Releasing the gate lets the first installation finish normally.
  gate.open();
  EXPECT_EQ(wait_until_settled()["phase"], "applying");
}

// Simulates a pipeline left wedged for more than 900 seconds. A successor's begin() takes over the
// shared progress, and when its download ends the old pipeline must write neither progress nor
// files.
TEST_F(UpdateInstallerTest, AnOverriddenInstallationLeavesFolderAndProgressToItsSuccessor) {
  Gate gate;
  const auto release = make_release(marker().string());
  serve("/slow.zip", release.package, &gate);
  server_.start();

  const auto now = UpdateProgress::Clock::now();
  const auto wedged = progress_->begin(now).value();
  InstallationPipeline old_pipeline(
      progress_, wedged,
      UpdateRequest{server_.url("/slow.zip"), release.signature.sha256_hex, release.signature.signature_hex, "old"},
      settings(), paths());
  Status old_outcome;
  // run() blocks through the whole download, so it runs on its own thread while the test overrides
  // it.
  std::thread worker([&] { old_outcome = old_pipeline.run(); });
  // The download is under way (the server holds it); the successor is accepted 901 s later.
  for (int i = 0; i < 500 && !std::filesystem::exists(update_folder()); ++i) std::this_thread::sleep_for(10ms);
  const auto successor = progress_->begin(now + 901s).value();
  // The successor sets its own phase and the folder is removed, so a folder found later can only
  // come from the old pipeline.
  ASSERT_TRUE(progress_->set(successor, Extracting{}));
  std::filesystem::remove_all(update_folder());
  gate.open();
  worker.join();

  ASSERT_FALSE(old_outcome);
  EXPECT_EQ(old_outcome.error().chain_text(), kSupersededText);
  EXPECT_EQ(status(), nlohmann::json({{"phase", "extracting"}}));
  EXPECT_FALSE(std::filesystem::exists(update_folder())) << "the overridden pipeline wrote to the update folder";
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

}  // namespace
}  // namespace qor::agent::update
