#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/response.h"

namespace qor::agent::ipc {

// A method's params: absent when the request had none or had null. Taken by value so that a
// handler's coroutine owns them across its waits.
using Params = std::optional<nlohmann::json>;
using MethodHandler = std::function<asio::awaitable<MethodOutcome>(Params)>;

// An outcome known without waiting, as something to await.
asio::awaitable<MethodOutcome> known_outcome(MethodOutcome outcome);

// Routes an authenticated request to its handler by exact, case-sensitive method name.
class Dispatcher {
 public:
  void add(std::string method, MethodHandler handler);

  // "unknown method: " + name for a name without a handler.
  asio::awaitable<MethodOutcome> dispatch(std::string_view method, Params params) const;

 private:
  std::map<std::string, MethodHandler, std::less<>> handlers_;
};

}  // namespace qor::agent::ipc
