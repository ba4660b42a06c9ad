#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace qor::dev_backend::testing {

using Json = nlohmann::json;

// A private folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct ProcessResult {
  int exit_code = -1;
  std::string output;
};

// Runs the real server binary on a free loopback port with its own state folder and ends it by
// its process id.
class BackendProcess {
 public:
  struct Config {
    std::vector<std::string> args{};
    std::optional<Json> seed{};
    bool https = true;
    // Reuse a state folder (and so its CA) instead of a fresh one.
    std::optional<std::filesystem::path> state_dir{};
  };

  explicit BackendProcess(Config config);
  ~BackendProcess();
  BackendProcess(const BackendProcess&) = delete;
  BackendProcess& operator=(const BackendProcess&) = delete;

  // SIGTERM, then the exit code (SIGKILL and -1 when it does not end within a few seconds).
  int stop();

  const std::string& origin() const { return origin_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  const std::filesystem::path& folder() const { return temp_.path(); }
  const std::filesystem::path& state_dir() const { return state_dir_; }
  std::string output() const;

  // A client that trusts the server's CA (nothing else) and waits up to `read_timeout`.
  std::unique_ptr<httplib::Client> client(std::chrono::seconds read_timeout = std::chrono::seconds(10)) const;

  // The binary run to completion with `args`, e.g. --help.
  static ProcessResult run(const std::vector<std::string>& args);

 private:
  TempFolder temp_;
  std::filesystem::path state_dir_;
  std::filesystem::path ca_file_;
  std::string origin_;
  pid_t pid_ = -1;
};

// The JSON body of an answer; a failed exchange or a non-JSON body fails the current test.
Json json_of(const httplib::Result& result);

// A header list with the bearer token and the device fingerprint, as the client sends them.
httplib::Headers signed_in(const std::string& access_token, const std::string& fingerprint);

// A fingerprint of the client's form (64 hex digits), distinct per `seed`.
std::string fingerprint(char seed);

}  // namespace qor::dev_backend::testing
