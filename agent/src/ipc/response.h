#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace qor::agent::ipc {

// What a method gives back: a result value, or the failure text the client sees.
using MethodOutcome = std::expected<nlohmann::json, std::string>;

// The reply line without its line feed, members in the fixed order id, ok, result, error;
// "id" only when the request carried one, as the JSON text it was sent with. Objects inside the
// result list members by name.
std::string serialize_response(const std::optional<std::string>& id, const MethodOutcome& outcome);

// Compact JSON text; strings that are not valid UTF-8 get replacement characters.
std::string compact_json(const nlohmann::json& value);

}  // namespace qor::agent::ipc
