// Verify-and-unpack benchmark of the update installer: a 256 MiB release is downloaded from a
// loopback HTTPS server, checked (SHA-256 and Ed25519) and unpacked from memory, next to
// sha256sum plus unzip of the same package. Prints both times, their ratio and peak RSS.
//   qor_update_install_bench [MiB]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "qor/platform/secure_random.h"
#include "qor/hex.h"
#include "test_https_server.h"
#include "update/package_downloader.h"
#include "update/package_extractor.h"
#include "update/package_verifier.h"
#include "update_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace update = qor::agent::update;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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

double peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::stoul(argv[1]) : 256;
  qor::testing::TempFolder root;
  const auto tree = root.path() / "tree";
  const auto package_file = root.path() / "release.zip";

  // The tree: the release layout plus data files; packed and signed by the release tool in its
  // own process, so none of that counts towards this process's peak memory.
  std::mt19937_64 random(42);
  qor::testing::write_text(tree / "qor_client", "client", true);
  qor::testing::write_text(tree / "agent" / "QOR.Agent", "agent", true);
  const std::size_t files = 16;
  for (std::size_t i = 0; i < files; ++i) {
    write_random_file(tree / "data" / ("blob-" + std::to_string(i)), mib * 1024 * 1024 / files, random);
  }
  std::array<std::uint8_t, 32> seed{};
  qor::platform::fill_secure_random(seed);
  qor::testing::write_text(root.path() / "key.txt", qor::to_hex(seed));
  auto release = run_release_tool(std::string(QOR_RELEASE_BINARY) + " '" + tree.string() + "' '" +
                                  (root.path() / "key.txt").string() + "' '" + package_file.string() + "'");
  std::filesystem::remove_all(tree);
  const auto package_size = std::filesystem::file_size(package_file);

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

  // Ours: download, verify, unpack.
  const auto ours_start = Clock::now();
  const update::PackageDownloader downloader(server.ca_file());
  auto package = downloader.download(server.url("/release.zip"), [](std::uint64_t, std::uint64_t) { return true; });
  if (!package) {
    std::fprintf(stderr, "download: %s\n", package.error().chain_text().c_str());
    return 1;
  }
  const double download_s = seconds_since(ours_start);
  const auto verifier = update::PackageVerifier::with_release_key(release["public_key"]).value();
  if (auto ok = verifier.check_digest(*package, release["sha256"]); !ok) return 1;
  const double digest_s = seconds_since(ours_start);
  if (auto ok = verifier.check_signature(*package, release["sig"]); !ok) return 1;
  const double verified_s = seconds_since(ours_start);
  const update::PackageExtractor extractor([](const std::function<qor::Status()>& work) { return work(); });
  if (auto ok = extractor.extract(*package, root.path() / "staging"); !ok) return 1;
  const double ours_s = seconds_since(ours_start);
  package->clear();
  package->shrink_to_fit();

  // Theirs: the same package from disk, where those tools read it.
  const auto theirs_start = Clock::now();
  const std::string quoted = "'" + package_file.string() + "'";
  if (std::system(("sha256sum " + quoted + " > /dev/null").c_str()) != 0) return 1;
  const double sha256sum_s = seconds_since(theirs_start);
  if (std::system(("unzip -q -o " + quoted + " -d '" + (root.path() / "unzipped").string() + "'").c_str()) != 0) {
    return 1;
  }
  const double theirs_s = seconds_since(theirs_start);

  std::printf("package                 %.1f MiB\n", static_cast<double>(package_size) / (1024.0 * 1024.0));
  std::printf("installer (ours)        %.3f s  (download %.3f, sha256 %.3f, ed25519 %.3f, unpack %.3f)\n", ours_s,
              download_s, digest_s - download_s, verified_s - digest_s, ours_s - verified_s);
  std::printf("sha256sum + unzip       %.3f s  (sha256sum %.3f, unzip %.3f)\n", theirs_s, sha256sum_s,
              theirs_s - sha256sum_s);
  std::printf("ratio                   %.2f  (target <= 1.30)\n", ours_s / theirs_s);
  std::printf("peak RSS                %.1f MiB  (target <= %.1f MiB)\n", peak_rss_mib(),
              static_cast<double>(package_size) / (1024.0 * 1024.0) + 64.0);
  return 0;
}
