#pragma once

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "qor/error.h"

namespace qor::dev_backend {

using Json = nlohmann::json;

// Writes `body` compactly with the JSON content type.
void send_json(httplib::Response& res, int status, const Json& body);

// {"error": word} plus "message" when given: the shape of every failure the client does not branch on.
void send_error(httplib::Response& res, int status, std::string_view error, std::string_view message = {});

// {"error": word, "reason": word}: 403 and 410 answers, whose reason the client acts on.
void send_reason(httplib::Response& res, int status, std::string_view error, std::string_view reason);

// A 400 {"error": "invalid_request", "message": ...} built from a validation failure.
void send_invalid_request(httplib::Response& res, const Error& failure);

// The request body as a JSON object. An empty body counts as {} when `empty_is_object`.
Result<Json> parse_object(std::string_view body, bool empty_is_object = false);

// A member that must be present and a non-empty text.
Result<std::string> required_text(const Json& object, std::string_view name);

// A member that may be absent or null; present, it must be a text.
Result<std::optional<std::string>> optional_text(const Json& object, std::string_view name);

// Telegram ids arrive as texts or as numbers; both become the text form.
Result<std::optional<std::string>> optional_id_text(const Json& object, std::string_view name);

// A member that may be absent or null; present, it must be a whole number.
Result<std::optional<long long>> optional_integer(const Json& object, std::string_view name);

// A member that may be absent or null; present, it must be true or false.
Result<std::optional<bool>> optional_bool(const Json& object, std::string_view name);

}  // namespace qor::dev_backend
