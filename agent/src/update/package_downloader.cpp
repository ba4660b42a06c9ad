/*
 * Streams an HTTPS GET into the package file through a response sink. The sink checks the status
 * and the size cap, writes each piece, feeds it to a SHA-256 stream and reports progress at chunk
 * boundaries. download then sorts the outcome: a failure the sink raised itself wins; otherwise a
 * transport error is labelled by whether the response head had arrived. On success a final
 * progress call is made and the byte count and hex digest are returned.
 */
#include "update/package_downloader.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "qor/platform/https_get.h"
#include "runtime/agent_version.h"
#include "update/package_digests.h"

namespace qor::agent::update {
namespace {

// Spaces and tabs are stripped at both ends; CR and LF only at the end, as a header line may leave
// them.
std::string_view trim_header_whitespace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// An unsigned decimal number with an optional leading "+"; nothing otherwise.
std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  text = trim_header_whitespace(text);
  // from_chars takes no plus sign, so it is stripped first. Example: " +1234\r\n" trims to "+1234"
  // and parses to 1234, while "12a" stops early and gives nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Writes the package to its file within the cap, hashes it on the way and reports progress per
// chunk.
class PackageSink final : public platform::HttpsResponseSink {
 public:
  PackageSink(platform::WritableFile& destination, const PackageDownloader::ProgressSink& progress)
      : destination_(destination), progress_(progress) {}

  Status on_head(int status, std::optional<std::string_view> content_length) override {
    head_seen_ = true;
    if (status != 200) return stop(Error("unexpected status " + std::to_string(status) + " for package download"));
    // A missing or unparseable length counts as 0, meaning unknown, and passes this check. The cap
    // still holds through on_body.
    total_ = content_length ? parse_content_length(*content_length).value_or(0) : 0;
    if (total_ > PackageDownloader::kSizeCap) {
      return stop(Error("package too large: " + std::to_string(total_) + " bytes"));
    }
    return {};
  }

  Status on_body(std::span<const std::uint8_t> bytes) override {
    // Checked before keeping the bytes, so the file never holds more than the cap.
    if (received_ + bytes.size() > PackageDownloader::kSizeCap) {
      return stop(Error("package exceeded size cap mid-stream"));
    }
    if (auto written = destination_.write_all(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        !written) {
      return stop(std::move(written.error()).context("write package"));
    }
    digest_.update(bytes);
    received_ += bytes.size();
    // Example: after 60000 bytes the count is 0 and nothing is reported; after 70000 it becomes 1
    // and progress fires. A piece that crosses two boundaries triggers a single report.
    const std::uint64_t chunks = received_ / PackageDownloader::kChunkSize;
    if (chunks != reported_chunks_) {
      reported_chunks_ = chunks;
      // A false answer from the progress sink ends the transfer as abandoned.
      if (!progress_(received_, total_)) return stop(Error("download abandoned"));
    }
    return {};
  }

  bool head_seen() const { return head_seen_; }
  const std::optional<Error>& own_failure() const { return own_failure_; }
  std::uint64_t total() const { return total_; }
  std::uint64_t received() const { return received_; }
  std::optional<std::string> finish_digest() { return digest_.finish_hex(); }

 private:
  Status stop(Error error) {
    // A copy is kept so that download can return this exact error, whatever the transfer does with
    // the failed callback.
    own_failure_ = error;
    return fail(std::move(error));
  }

  platform::WritableFile& destination_;
  // This is a reference to the caller's sink, which must outlive the sink; download keeps both on
  // its own stack.
  const PackageDownloader::ProgressSink& progress_;
  Sha256Stream digest_;
  bool head_seen_ = false;
  std::uint64_t total_ = 0;
  std::uint64_t received_ = 0;
  std::uint64_t reported_chunks_ = 0;
  std::optional<Error> own_failure_;
};

}  // namespace

PackageDownloader::PackageDownloader(std::filesystem::path trusted_ca_file)
    : trusted_ca_file_(std::move(trusted_ca_file)) {}

Result<DownloadedPackage> PackageDownloader::download(const std::string& url, platform::WritableFile& destination,
                                                      const ProgressSink& progress) const {
  const platform::HttpsGetOptions options{.connect_timeout = kConnectTimeout,
                                          .read_timeout = kReadTimeout,
                                          .request_timeout = kRequestTimeout,
                                          .user_agent = "QOR.Agent/" + std::string(kAgentVersion),
                                          .buffer_size = kChunkSize,
                                          .trusted_ca_file = trusted_ca_file_};
  PackageSink sink(destination, progress);
  const Status fetched = platform::https_get(url, options, sink);
  // An error the sink raised takes priority over the transfer's own status.
  if (sink.own_failure()) return fail(*sink.own_failure());
  if (!fetched) {
    if (sink.head_seen()) return fail(Error(fetched.error().chain_text()).context("read package body"));
    return fail("download request failed: " + fetched.error().chain_text());
  }
  auto digest = sink.finish_digest();
  if (!digest) return fail("sha256 unavailable");
  // This last report gives the full count, since the last chunk boundary may fall before the end
  // of the body.
  progress(sink.received(), sink.total());
  return DownloadedPackage{.size = sink.received(), .sha256_hex = std::move(*digest)};
}

}  // namespace qor::agent::update
