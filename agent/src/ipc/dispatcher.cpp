#include "ipc/dispatcher.h"

namespace qor::agent::ipc {

asio::awaitable<MethodOutcome> known_outcome(MethodOutcome outcome) { co_return outcome; }

void Dispatcher::add(std::string method, MethodHandler handler) {
  handlers_.insert_or_assign(std::move(method), std::move(handler));
}

// Not a coroutine itself: the handler's own coroutine is what the caller awaits.
asio::awaitable<MethodOutcome> Dispatcher::dispatch(std::string_view method, Params params) const {
  const auto handler = handlers_.find(method);
  if (handler == handlers_.end()) return known_outcome(std::unexpected("unknown method: " + std::string(method)));
  return handler->second(std::move(params));
}

}  // namespace qor::agent::ipc
