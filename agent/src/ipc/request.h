#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qor::agent::ipc {

// One request line: {"id": any, "method": string, "params": any}. A JSON null "id" or "params"
// counts as absent; other members are ignored.
struct Request {
  // The id as the client wrote it (numbers digit for digit), without white space between tokens:
  // the reply copies this text.
  std::optional<std::string> id;
  std::string method;
  std::optional<nlohmann::json> params;
};

// Parses a request line (already checked to be UTF-8 and trimmed). The failure text names the
// problem and ends with the line and column where it was found.
std::expected<Request, std::string> parse_request(std::string_view line);

}  // namespace qor::agent::ipc
