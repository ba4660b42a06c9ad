#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qor/error.h"

namespace qor::platform {

struct HttpsGetOptions {
  std::chrono::seconds connect_timeout{20};
  // The longest the transfer may go without receiving anything.
  std::chrono::seconds read_timeout{60};
  std::chrono::seconds request_timeout{600};
  std::string user_agent;
  // How much is read at a time.
  std::size_t buffer_size = 65536;
  // Development only: the one CA trusted instead of the system's store; empty: the system's store.
  std::filesystem::path trusted_ca_file;
};

// Takes a response as it arrives. An error from either call ends the transfer.
class HttpsResponseSink {
 public:
  virtual ~HttpsResponseSink() = default;
  // The final response's head has arrived: its status (below 400: error statuses fail the request
  // itself) and the text of its Content-Length header, when it has one.
  virtual Status on_head(int status, std::optional<std::string_view> content_length) = 0;
  virtual Status on_body(std::span<const std::uint8_t> bytes) = 0;
};

// GET over HTTPS with the system's TLS, the server's certificate and name checked, no redirect
// followed. Fails with the sink's error when the sink ended the transfer, otherwise with the
// client's reason (which names the status for an error status).
Status https_get(const std::string& url, const HttpsGetOptions& options, HttpsResponseSink& sink);

}  // namespace qor::platform
