#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qor/error.h"

namespace qor::agent::update {

// Downloads a release package over HTTPS into memory, within fixed limits.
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

  // GET `url` without following redirects; the body when the answer is 200 and fits the cap.
  Result<std::vector<std::uint8_t>> download(const std::string& url, const ProgressSink& progress) const;

 private:
  std::filesystem::path trusted_ca_file_;
};

}  // namespace qor::agent::update
