#include "scripted_pipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace qor::client::testing {
namespace {

std::string methodOf(const std::string& request) {
  const auto parsed = nlohmann::json::parse(request, nullptr, false);
  return parsed.is_object() ? parsed.value("method", std::string()) : std::string();
}

std::optional<std::string> readLine(int connection) {
  std::string line;
  char byte = 0;
  while (::recv(connection, &byte, 1, 0) == 1) {
    if (byte == '\n') return line;
    line += byte;
  }
  return std::nullopt;
}

void writeAll(int connection, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t step = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (step <= 0) return;
    sent += static_cast<std::size_t>(step);
  }
}

}  // namespace

ScriptedPipe::ScriptedPipe(std::filesystem::path path) : _path(std::move(path)) {
  _listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, _path.c_str(), sizeof(address.sun_path) - 1);
  if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(_listener, 16) != 0) {
    throw std::runtime_error("cannot listen on " + _path.string());
  }
  _thread = std::thread([this] { _serve(); });
}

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
