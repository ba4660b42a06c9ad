#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qor::testing {

// A blocking client of the agent's pipe for tests: raw lines or JSON requests.
class PipeClient {
 public:
  static std::optional<PipeClient> try_connect(const std::filesystem::path& path);
  // Throws when the pipe does not accept the connection.
  static PipeClient connect(const std::filesystem::path& path);
  // Whether the agent answers a request on the pipe. The pipe exists before the agent has written
  // the session tokens; it answers only once they are there.
  static bool answers(const std::filesystem::path& path);

  PipeClient(PipeClient&& other) noexcept;
  PipeClient& operator=(PipeClient&&) = delete;
  PipeClient(const PipeClient&) = delete;
  ~PipeClient();

  void send_raw(std::string_view bytes);
  void send_line(std::string_view line) { send_raw(std::string(line) + "\n"); }

  // The next line without its line feed; nothing at end of stream or after `limit`.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // True when the agent has closed the connection (after any pending lines were read).
  bool closed_by_agent(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Sends a request line and parses the reply; throws when no reply comes.
  nlohmann::json request(const nlohmann::json& request);
  // "auth" with `token`; true when the agent accepted it.
  bool authenticate(const std::string& token);

  // Everything the agent sent until it closed the connection.
  std::string read_all(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  explicit PipeClient(int fd) : fd_(fd) {}
  int fd_;
  std::string pending_;
  bool eof_ = false;
  bool fill(std::chrono::milliseconds limit);
};

}  // namespace qor::testing
