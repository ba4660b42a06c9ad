#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "qor/error.h"
#include "qor/platform/file.h"

namespace qor::agent::update {

// A package as it landed on disk.
struct DownloadedPackage {
  std::uint64_t size = 0;
  // SHA-256 of the bytes received, 64 lowercase hexadecimal characters.
  std::string sha256_hex;
};

// Downloads a release package over HTTPS into a file, within fixed limits, hashing it as it
// arrives: however large the package, only one chunk at a time is in memory.
class PackageDownloader {
 public:
  // A package larger than this is refused, announced or not (512 MiB).
  static constexpr std::uint64_t kSizeCap = 536870912;
  // Progress is reported after every this many bytes.
  static constexpr std::uint64_t kChunkSize = 65536;
  static constexpr std::chrono::seconds kConnectTimeout{20};
  // The longest the transfer may go without receiving anything.
  static constexpr std::chrono::seconds kReadTimeout{60};
  static constexpr std::chrono::seconds kRequestTimeout{600};

  // Told the bytes received so far and the announced total (0 when unknown); answering false
  // abandons the download.
  using ProgressSink = std::function<bool(std::uint64_t downloaded, std::uint64_t total)>;

  // `trusted_ca_file` empty: the system's CA store.
  explicit PackageDownloader(std::filesystem::path trusted_ca_file);

  // GET `url` without following redirects, writing the body into `destination` when the answer
  // is 200 and the body fits the cap. On failure the file holds whatever arrived.
  Result<DownloadedPackage> download(const std::string& url, platform::WritableFile& destination,
                                     const ProgressSink& progress) const;

 private:
  std::filesystem::path trusted_ca_file_;
};

}  // namespace qor::agent::update
