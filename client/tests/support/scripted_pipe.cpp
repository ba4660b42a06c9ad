/*
 * Serves a Unix socket from a background thread that polls for connections and gives each accepted
 * one a thread of its own. Those threads are kept in _served until the destructor joins them. The
 * scripted replies, the delays and the recorded requests sit behind _mutex, so a test may change
 * the script while connections are being served.
 */
#include "scripted_pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "unix_socket.h"

namespace qor::client::testing {
namespace {

// Parses without exceptions, so text that is not JSON, or JSON that is not an object, gives an
// empty method name.
std::string methodOf(const std::string& request) {
  const auto parsed = nlohmann::json::parse(request, nullptr, false);
  return parsed.is_object() ? parsed.value("method", std::string()) : std::string();
}

}  // namespace

ScriptedPipe::ScriptedPipe(std::filesystem::path path) : _path(std::move(path)), _listener(listenAt(_path, 16)) {
  _thread = std::thread([this] { _serve(); });
}

// Setting _stopping first lets the serving loop end within one poll period. The listener is closed
// and the socket file removed only after every connection thread has been joined.
ScriptedPipe::~ScriptedPipe() {
  _stopping = true;
  _thread.join();
  for (auto& served : _served) served.join();
  ::close(_listener);
  ::unlink(_path.c_str());
}

void ScriptedPipe::script(std::string authReply, std::string reply) {
  std::scoped_lock lock(_mutex);
  _authReply = std::move(authReply);
  _reply = std::move(reply);
}

void ScriptedPipe::delay(const std::string& method, std::chrono::milliseconds wait) {
  std::scoped_lock lock(_mutex);
  _delays[method] = wait;
}

std::vector<std::string> ScriptedPipe::requests() const {
  std::scoped_lock lock(_mutex);
  return _requests;
}

std::vector<std::string> ScriptedPipe::methods() const {
  std::vector<std::string> names;
  for (const auto& request : requests()) names.push_back(methodOf(request));
  return names;
}

void ScriptedPipe::_serve() {
  while (!_stopping) {
    pollfd waiting{_listener, POLLIN, 0};
    // The 20 ms poll bounds how long the loop takes to notice _stopping.
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const int connection = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    ++_connections;
    _served.emplace_back([this, connection] {
      _answer(connection);
      ::close(connection);
    });
  }
}

void ScriptedPipe::_answer(int connection) {
  std::string authReply;
  std::string reply;
  {
    std::scoped_lock lock(_mutex);
    // Both replies are copied under the lock, so a script() call made during this connection does
    // not change what this connection answers.
    authReply = _authReply;
    reply = _reply;
  }
  if (!readLine(connection)) return;
  writeAll(connection, authReply);
  const auto request = readLine(connection);
  if (!request) return;
  std::chrono::milliseconds wait{0};
  {
    std::scoped_lock lock(_mutex);
    _requests.push_back(*request);
    if (const auto found = _delays.find(methodOf(*request)); found != _delays.end()) wait = found->second;
  }
  std::this_thread::sleep_for(wait);
  writeAll(connection, reply);
}

}  // namespace qor::client::testing
