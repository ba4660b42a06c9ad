#include "update/package_downloader.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string_view>

#include "runtime/agent_version.h"

namespace qor::agent::update {
namespace {

struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// An unsigned decimal number with an optional leading "+"; nothing otherwise.
std::optional<std::uint64_t> parse_content_length(std::string_view text) {
  text = trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// What the callbacks learn during one transfer.
struct Transfer {
  CURL* handle = nullptr;
  const PackageDownloader::ProgressSink* progress = nullptr;
  std::uint64_t total = 0;
  bool headers_done = false;
  std::uint64_t reported_chunks = 0;
  std::vector<std::uint8_t> body;
  std::optional<Error> failure;  // why a callback stopped the transfer

  std::size_t stop(Error error) {
    failure = std::move(error);
    return 0;  // makes libcurl abort with a write error
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  const std::size_t accepted = size * count;
  if (line.starts_with("HTTP/")) {
    // A new response begins (after an interim one): forget what the previous one said.
    transfer.total = 0;
    return accepted;
  }
  if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    if (equals_ignoring_case(line.substr(0, colon), "content-length")) {
      transfer.total = parse_content_length(line.substr(colon + 1)).value_or(0);
    }
    return accepted;
  }
  if (trim(line).empty()) {
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    // Interim responses are followed by the real one; error statuses end the request in libcurl
    // itself, with its own text naming the status.
    if (status < 200 || status >= 400) return accepted;
    transfer.headers_done = true;
    if (status != 200) return transfer.stop(Error("unexpected status " + std::to_string(status) + " for package download"));
    if (transfer.total > PackageDownloader::kSizeCap) {
      return transfer.stop(Error("package too large: " + std::to_string(transfer.total) + " bytes"));
    }
    transfer.body.reserve(transfer.total);
  }
  return accepted;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Checked before keeping the bytes, so memory never holds more than the cap.
  if (transfer.body.size() + length > PackageDownloader::kSizeCap) {
    return transfer.stop(Error("package exceeded size cap mid-stream"));
  }
  transfer.body.insert(transfer.body.end(), reinterpret_cast<const std::uint8_t*>(data),
                       reinterpret_cast<const std::uint8_t*>(data) + length);
  const std::uint64_t chunks = transfer.body.size() / PackageDownloader::kChunkSize;
  if (chunks != transfer.reported_chunks) {
    transfer.reported_chunks = chunks;
    if (!(*transfer.progress)(transfer.body.size(), transfer.total)) return transfer.stop(Error("download abandoned"));
  }
  return length;
}

long seconds(std::chrono::seconds value) { return static_cast<long>(value.count()); }

}  // namespace

PackageDownloader::PackageDownloader(std::filesystem::path trusted_ca_file)
    : trusted_ca_file_(std::move(trusted_ca_file)) {}

Result<std::vector<std::uint8_t>> PackageDownloader::download(const std::string& url,
                                                              const ProgressSink& progress) const {
  EasyHandle handle(curl_easy_init());
  if (!handle) return fail("https client unavailable");
  Transfer transfer;
  transfer.handle = handle.get();
  transfer.progress = &progress;
  char error_text[CURL_ERROR_SIZE] = {};
  const std::string user_agent = "QOR.Agent/" + std::string(kAgentVersion);

  CURL* h = handle.get();
  bool configured = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, seconds(kConnectTimeout)) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_TIMEOUT, seconds(kRequestTimeout)) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds(kReadTimeout)) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkSize)) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  if (configured && !trusted_ca_file_.empty()) {
    // Only this anchor: neither the system bundle nor its folder.
    configured = curl_easy_setopt(h, CURLOPT_CAINFO, trusted_ca_file_.c_str()) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  if (!configured) return fail("https client setup failed");

  const CURLcode outcome = curl_easy_perform(h);
  if (transfer.failure) return fail(std::move(*transfer.failure));
  if (outcome != CURLE_OK) {
    const std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(outcome);
    if (transfer.headers_done) return fail(Error(reason).context("read package body"));
    return fail("download request failed: " + reason);
  }
  progress(transfer.body.size(), transfer.total);
  return std::move(transfer.body);
}

}  // namespace qor::agent::update
