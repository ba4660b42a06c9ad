#include "ipc/dispatcher.h"

namespace qor::agent::ipc {

void Dispatcher::add(std::string method, MethodHandler handler) {
  handlers_.insert_or_assign(std::move(method), std::move(handler));
}

asio::awaitable<MethodOutcome> Dispatcher::dispatch(std::string method, Params params) const {
  const auto handler = handlers_.find(method);
  if (handler == handlers_.end()) co_return std::unexpected("unknown method: " + method);
  co_return co_await handler->second(std::move(params));
}

}  // namespace qor::agent::ipc
