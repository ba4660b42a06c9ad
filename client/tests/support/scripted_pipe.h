#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qor::client::testing {

// A stand-in for the agent's pipe that answers from a script, for replies the real agent never
// sends and for replies that take their time. Each connection, served on a thread of its own:
// read the "auth" line, write `authReply`, read one request line, wait the delay set for its
// method, write `reply`, close. The bytes are written exactly as given (no line feed is added).
class ScriptedPipe {
 public:
  explicit ScriptedPipe(std::filesystem::path path);
  ScriptedPipe(const ScriptedPipe&) = delete;
  ScriptedPipe& operator=(const ScriptedPipe&) = delete;
  ~ScriptedPipe();

  void script(std::string authReply, std::string reply);
  void delay(const std::string& method, std::chrono::milliseconds wait);

  int connections() const { return _connections; }
  // The request lines received after "auth", in the order they came.
  std::vector<std::string> requests() const;
  // Their "method" members.
  std::vector<std::string> methods() const;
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
  std::map<std::string, std::chrono::milliseconds> _delays;
  std::thread _thread;
  std::vector<std::thread> _served;
};

}  // namespace qor::client::testing
