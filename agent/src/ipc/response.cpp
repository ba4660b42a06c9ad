/*
 * Writes one reply line as compact JSON: the id text, then ok with result or error.
 */
#include "ipc/response.h"

namespace qor::agent::ipc {

std::string compact_json(const nlohmann::json& value) {
  // replace swaps invalid UTF-8 for the replacement character instead of throwing.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string serialize_response(const std::optional<std::string>& id, const MethodOutcome& outcome) {
  std::string line = "{";
  if (id) {
    line += "\"id\":";
    // The id text is inserted verbatim, without escaping.
    line += *id;
    line += ',';
  }
  if (outcome) {
    line += "\"ok\":true,\"result\":";
    line += compact_json(*outcome);
  } else {
    line += "\"ok\":false,\"error\":";
    line += compact_json(outcome.error());
  }
  line += '}';
  return line;
}

}  // namespace qor::agent::ipc
