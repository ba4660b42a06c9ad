#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace qor::client {

// One reply line of the agent. Its "id" is not kept: every exchange carries a single request.
struct RpcResponse {
  // True only when the reply's "ok" is the JSON value true.
  bool ok = false;
  std::optional<nlohmann::json> result;
  // The reply's "error" as text (a string as it is, any other value as JSON).
  std::optional<QString> error;

  static RpcResponse fromReply(const nlohmann::json& reply);
};

}  // namespace qor::client
