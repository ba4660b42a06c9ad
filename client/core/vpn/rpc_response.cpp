/*
 * Turns one parsed agent reply into an RpcResponse: ok is set only for a boolean true, result is
 * copied when present, and error is kept as text.
 */
#include "core/vpn/rpc_response.h"

namespace qor::client {

RpcResponse RpcResponse::fromReply(const nlohmann::json& reply) {
  RpcResponse response;
  const auto ok = reply.find("ok");
  response.ok = ok != reply.end() && ok->is_boolean() && ok->get<bool>();
  if (const auto result = reply.find("result"); result != reply.end()) response.result = *result;
  if (const auto error = reply.find("error"); error != reply.end()) {
    // A string error is taken as it is. Any other value is dumped as compact JSON, and the replace
    // handler swaps invalid UTF-8 instead of throwing.
    response.error = error->is_string()
                         ? QString::fromStdString(error->get<std::string>())
                         : QString::fromStdString(error->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  return response;
}

}  // namespace qor::client
