#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qor::client::testing {

// A stand-in for the agent's pipe that answers from a script, for replies the real agent never
// sends. Each connection: read the "auth" line, write `authReply`, read one request line, write
// `reply`, close. The bytes are written exactly as given (no line feed is added).
class ScriptedPipe {
 public:
  explicit ScriptedPipe(std::filesystem::path path);
  ScriptedPipe(const ScriptedPipe&) = delete;
  ScriptedPipe& operator=(const ScriptedPipe&) = delete;
  ~ScriptedPipe();

  void script(std::string authReply, std::string reply);

  int connections() const { return _connections; }
  // The request lines received after "auth", oldest first.
  std::vector<std::string> requests() const;
  const std::filesystem::path& path() const { return _path; }

 private:
  void _serve();
  void _answer(int connection);

  std::filesystem::path _path;
  int _listener = -1;
  std::atomic<bool> _stopping{false};
  std::atomic<int> _connections{0};
  mutable std::mutex _mutex;
  std::string _authReply = "{\"ok\":true,\"result\":true}\n";
  std::string _reply;
  std::vector<std::string> _requests;
  std::thread _thread;
};

}  // namespace qor::client::testing
