// HTTPS downloads on Linux: libcurl with the system's CA store.
#include <curl/curl.h>

#include <memory>

#include "qor/platform/https_get.h"

namespace qor::platform {
namespace {

// Lets a unique_ptr own the easy handle, so every early return in https_get releases it through
// curl_easy_cleanup.
struct EasyHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;

// Header names are matched without regard to ASCII case, so "Content-Length" and "content-length"
// both match; strings of different lengths never match.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Strips leading spaces and tabs and trailing spaces, tabs, CR and LF, so " 42\r\n" after a
// header's colon yields "42" and the blank line "\r\n" ending a head becomes empty.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// What the callbacks learn during one transfer.
struct Transfer {
  CURL* handle = nullptr;
  HttpsResponseSink* sink = nullptr;
  // The latest response's Content-Length as raw text, handed to the sink unparsed; cleared at each
  // status line.
  std::optional<std::string> content_length;
  std::optional<Error> failure;  // why the sink stopped the transfer

  // Keeps the sink's error so that https_get reports it in place of libcurl's generic write error.
  std::size_t stop(Error error) {
    failure = std::move(error);
    return 0;  // makes libcurl abort with a write error
  }
};

// libcurl calls this for each status line, header line and the blank line ending a head. On the
// blank line of a response with status 200 to 399, the sink's on_head gets the status and the
// remembered length, so a sink can refuse before any body arrives.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Each line is accepted whole; any other count makes libcurl abort the transfer.
  const std::size_t accepted = size * count;
  if (line.starts_with("HTTP/")) {
    // A new response begins (after an interim one): forget what the previous one said.
    transfer.content_length.reset();
    return accepted;
  }
  if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    if (equals_ignoring_case(line.substr(0, colon), "content-length")) {
      transfer.content_length = std::string(trim(line.substr(colon + 1)));
    }
    return accepted;
  }
  if (trim(line).empty()) {
    long status = 0;
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
    // Interim responses are followed by the real one; error statuses end the request in libcurl
    // itself, with its own text naming the status.
    if (status < 200 || status >= 400) return accepted;
    if (auto taken = transfer.sink->on_head(static_cast<int>(status), transfer.content_length); !taken) {
      return transfer.stop(std::move(taken.error()));
    }
  }
  return accepted;
}

// Passes each received chunk of the body straight to the sink; returning fewer bytes than were
// received aborts the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (auto taken = transfer.sink->on_body(std::span(reinterpret_cast<const std::uint8_t*>(data), length)); !taken) {
    return transfer.stop(std::move(taken.error()));
  }
  return length;
}

// libcurl's time options take a long count of seconds.
long seconds(std::chrono::seconds value) { return static_cast<long>(value.count()); }

}  // namespace

// Runs the whole transfer on the calling thread with one easy handle per call; redirects are not
// followed and only https is allowed.
Status https_get(const std::string& url, const HttpsGetOptions& options, HttpsResponseSink& sink) {
  EasyHandle handle(curl_easy_init());
  if (!handle) return fail("https client unavailable");
  Transfer transfer;
  transfer.handle = handle.get();
  transfer.sink = &sink;
  // libcurl writes its detailed message here on failure, so the buffer has to outlive
  // curl_easy_perform.
  char error_text[CURL_ERROR_SIZE] = {};

  CURL* h = handle.get();
  // Every option must be accepted or the request ends before connecting. A low-speed limit of 1
  // byte per second over read_timeout aborts a transfer that stalls, and NOSIGNAL keeps libcurl
  // from raising signals for its timeouts.
  bool configured = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, seconds(options.connect_timeout)) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_TIMEOUT, seconds(options.request_timeout)) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, seconds(options.read_timeout)) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(options.buffer_size)) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str()) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body) == CURLE_OK &&
                    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  if (configured && !options.trusted_ca_file.empty()) {
    // Only this anchor: neither the system bundle nor its folder.
    configured = curl_easy_setopt(h, CURLOPT_CAINFO, options.trusted_ca_file.c_str()) == CURLE_OK &&
                 curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  if (!configured) return fail("https client setup failed");

  const CURLcode outcome = curl_easy_perform(h);
  // The sink's own error wins, because libcurl's outcome then only reflects the abort.
  if (transfer.failure) return fail(std::move(*transfer.failure));
  // libcurl's specific message, such as the one naming an HTTP error status, is preferred to the
  // generic text for the code.
  if (outcome != CURLE_OK) return fail(error_text[0] != '\0' ? error_text : curl_easy_strerror(outcome));
  return {};
}

}  // namespace qor::platform
