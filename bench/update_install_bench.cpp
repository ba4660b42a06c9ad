// Benchmark of the update installer: the agent's own installation pipeline downloads a release
// from a loopback HTTPS server into its update folder, verifies it (SHA-256 as it arrives, Ed25519
// over the file), unpacks it, checks it and hands it to a stand-in updater; next to it, sha256sum
// plus unzip of the same package. Prints the times of both, their ratios, and the peak anonymous
// memory (RssAnon, sampled through the run) beside the peak resident size (VmHWM, which also
// counts the package's file pages).
//   qor_update_install_bench [MiB ...]     (default: 256 64)
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <variant>

#include "qor/hex.h"
#include "qor/platform/secure_random.h"
#include "test_https_server.h"
#include "update/installation_pipeline.h"
#include "update_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace update = qor::agent::update;

// The goals: anonymous memory independent of the package size, time near the system's tools.
constexpr double kAnonymousLimitMiB = 32.0;
constexpr double kTimeRatioLimit = 1.3;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// A "Name:   123 kB" line of /proc/self/status, in MiB.
double status_mib(const char* name) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(name) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(prefix)) return std::stod(line.substr(prefix.size())) / 1024.0;
  }
  return 0.0;
}

// Incompressible content, so the package is as large as the tree.
void write_random_file(const std::filesystem::path& file, std::size_t size, std::mt19937_64& random) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  std::vector<std::uint64_t> block(1 << 17);
  for (std::size_t written = 0; written < size;) {
    for (auto& word : block) word = random();
    const std::size_t length = std::min(size - written, block.size() * sizeof(std::uint64_t));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(length));
    written += length;
  }
}

std::map<std::string, std::string> run_release_tool(const std::string& command) {
  std::map<std::string, std::string> printed;
  FILE* pipe = ::popen(command.c_str(), "r");
  char line[512];
  while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const auto space = text.find(' ');
    if (space != std::string::npos) printed[text.substr(0, space)] = text.substr(space + 1);
  }
  if (pipe != nullptr) ::pclose(pipe);
  return printed;
}

// Watches a running installation: the largest RssAnon seen, and when each phase began.
class InstallationWatch {
 public:
  explicit InstallationWatch(const update::UpdateProgress& progress)
      : progress_(progress), thread_([this] { watch(); }) {}
  InstallationWatch(const InstallationWatch&) = delete;
  InstallationWatch& operator=(const InstallationWatch&) = delete;
  ~InstallationWatch() { stop(); }

  void stop() {
    stopped_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double peak_anonymous_mib() const { return peak_anonymous_mib_; }
  // When the phase was first seen; the end of the run when it never was.
  Clock::time_point began(std::size_t phase_index, Clock::time_point otherwise) const {
    return began_[phase_index].value_or(otherwise);
  }

 private:
  void watch() {
    while (!stopped_) {
      peak_anonymous_mib_ = std::max(peak_anonymous_mib_, status_mib("RssAnon"));
      auto& began = began_[progress_.snapshot().index()];
      if (!began) began = Clock::now();
      std::this_thread::sleep_for(1ms);
    }
    peak_anonymous_mib_ = std::max(peak_anonymous_mib_, status_mib("RssAnon"));
  }

  const update::UpdateProgress& progress_;
  std::atomic<bool> stopped_{false};
  double peak_anonymous_mib_ = 0;
  std::array<std::optional<Clock::time_point>, std::variant_size_v<update::UpdatePhase>> began_{};
  std::thread thread_;
};

template <typename Phase>
constexpr std::size_t index_of() {
  return update::UpdatePhase(Phase{}).index();
}

// One release of `mib` MiB, installed by the pipeline and by the system's tools. False on failure.
bool measure(std::size_t mib) {
  // Each run's own peak resident size.
  std::ofstream("/proc/self/clear_refs") << "5";
  qor::testing::TempFolder root;
  const auto tree = root.path() / "tree";
  const auto package_file = root.path() / "release.zip";

  // The tree: the release layout, an updater that does nothing, and data files; packed and signed
  // by the release tool in its own process, so none of that counts towards this process's memory.
  std::mt19937_64 random(42);
  qor::testing::write_text(tree / "qor_client", "client", true);
  qor::testing::write_text(tree / "agent" / "QOR.Agent", "agent", true);
  qor::testing::write_text(tree / "agent" / "qor-updater", "#!/bin/sh\nexit 0\n", true);
  const std::size_t files = 16;
  for (std::size_t i = 0; i < files; ++i) {
    write_random_file(tree / "data" / ("blob-" + std::to_string(i)), mib * 1024 * 1024 / files, random);
  }
  std::array<std::uint8_t, 32> seed{};
  qor::platform::fill_secure_random(seed);
  qor::testing::write_text(root.path() / "key.txt", qor::to_hex(seed));
  auto release = run_release_tool(std::string(QOR_RELEASE_BINARY) + " '" + tree.string() + "' '" +
                                  (root.path() / "key.txt").string() + "' '" + package_file.string() + "' 9.9");
  std::filesystem::remove_all(tree);
  std::error_code ec;
  const auto package_size = std::filesystem::file_size(package_file, ec);
  if (ec || release["sig"].empty()) {
    std::fprintf(stderr, "the release tool made no package\n");
    return false;
  }
  qor::testing::write_text(root.path() / "install" / "agent" / "QOR.Agent", "installed agent", true);

  // The server streams the package from disk in small pieces.
  qor::testing::TestHttpsServer server(root.path() / "ca.pem");
  server.server().Get("/release.zip", [&](const httplib::Request&, httplib::Response& response) {
    auto in = std::make_shared<std::ifstream>(package_file, std::ios::binary);
    response.set_content_provider(package_size, "application/zip",
                                  [in](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                    std::vector<char> chunk(std::min<std::size_t>(length, 1 << 16));
                                    in->seekg(static_cast<std::streamoff>(offset));
                                    in->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                    return sink.write(chunk.data(), static_cast<std::size_t>(in->gcount()));
                                  });
  });
  server.start();

  // Ours: the agent's pipeline, start to hand-off.
  auto progress = std::make_shared<update::UpdateProgress>();
  const auto installation = progress->begin(update::UpdateProgress::Clock::now()).value();
  update::InstallationPipeline pipeline(
      progress, installation,
      update::UpdateRequest{.url = server.url("/release.zip"),
                            .sha256 = release["sha256"],
                            .sig = release["sig"],
                            .version = "9.9"},
      update::UpdateSettings{.allowed_host = "127.0.0.1",
                             .release_public_key_hex = release["public_key"],
                             .trusted_ca_file = server.ca_file()},
      update::InstallationPaths{.update_folder = root.path() / "data" / "update",
                                .agent_executable = root.path() / "install" / "agent" / "QOR.Agent"});
  const double anonymous_before_mib = status_mib("RssAnon");
  InstallationWatch watch(*progress);
  const auto ours_start = Clock::now();
  const auto installed = pipeline.run();
  const auto ours_end = Clock::now();
  watch.stop();
  if (!installed) {
    std::fprintf(stderr, "installation: %s\n", installed.error().chain_text().c_str());
    return false;
  }
  const auto verifying = watch.began(index_of<update::Verifying>(), ours_end);
  const auto extracting = watch.began(index_of<update::Extracting>(), ours_end);
  const auto applying = watch.began(index_of<update::Applying>(), ours_end);

  // Theirs: the same package from disk, where those tools read it.
  const auto theirs_start = Clock::now();
  const std::string quoted = "'" + package_file.string() + "'";
  if (std::system(("sha256sum " + quoted + " > /dev/null").c_str()) != 0) return false;
  const auto hashed = Clock::now();
  if (std::system(("unzip -q -o " + quoted + " -d '" + (root.path() / "unzipped").string() + "'").c_str()) != 0) {
    return false;
  }
  const auto theirs_end = Clock::now();

  const double ours_s = seconds_between(ours_start, ours_end);
  const double download_s = seconds_between(ours_start, verifying);
  const double verify_unpack_s = seconds_between(verifying, ours_end);
  const double theirs_s = seconds_between(theirs_start, theirs_end);
  std::printf("package                 %.1f MiB\n", static_cast<double>(package_size) / (1024.0 * 1024.0));
  std::printf("installer (ours)        %.3f s  (download + sha256 %.3f, ed25519 %.3f, unpack %.3f, check + hand-off %.3f)\n",
              ours_s, download_s, seconds_between(verifying, extracting), seconds_between(extracting, applying),
              seconds_between(applying, ours_end));
  std::printf("sha256sum + unzip       %.3f s  (sha256sum %.3f, unzip %.3f)\n", theirs_s,
              seconds_between(theirs_start, hashed), seconds_between(hashed, theirs_end));
  std::printf("ratio, verify + unpack  %.2f  (%.3f s; target <= %.2f)\n", verify_unpack_s / theirs_s, verify_unpack_s,
              kTimeRatioLimit);
  std::printf("ratio, with download    %.2f\n", ours_s / theirs_s);
  std::printf("peak RssAnon            %.1f MiB  (%.1f MiB before; target <= %.1f MiB)\n", watch.peak_anonymous_mib(),
              anonymous_before_mib, kAnonymousLimitMiB);
  std::printf("VmHWM                   %.1f MiB  (peak resident, file pages included)\n\n", status_mib("VmHWM"));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::stoul(argv[i]));
  if (sizes.empty()) sizes = {256, 64};
  for (const auto mib : sizes) {
    if (!measure(mib)) return 1;
  }
  return 0;
}
