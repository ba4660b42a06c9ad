#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "qor/error.h"

namespace qor::dev_backend {

struct Options {
  std::string host = "127.0.0.1";
  int port = 8443;  // 0: any free port
  std::filesystem::path state_dir;
  std::optional<std::filesystem::path> seed;
  bool plain_http = false;
  bool admin = true;
  std::chrono::seconds access_token_ttl{900};
  std::chrono::seconds readiness_delay{0};
  std::chrono::seconds sse_heartbeat{15};
  std::optional<std::filesystem::path> packages_dir;
  // Package downloads are sent at most this fast (KiB per second); 0: as fast as possible.
  long long download_rate_kib = 0;
  bool quiet = false;
  bool help = false;
};

// `args` without the program name. `default_state_dir` stands when --state-dir is not given.
Result<Options> parse_options(std::span<const char* const> args, std::filesystem::path default_state_dir);

// What --help prints: every option and the admin API.
std::string usage_text();

}  // namespace qor::dev_backend
