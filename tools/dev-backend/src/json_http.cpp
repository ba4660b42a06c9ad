/*
 * Provides the shared JSON helpers. The writers set the status and a JSON body. The readers return
 * a Result holding either the value or a failure whose text becomes the 400 "message". Lookups go
 * through member(), which treats a missing member and an explicit null alike, so every optional
 * reader returns an empty optional for both.
 */
#include "json_http.h"

namespace qor::dev_backend {

namespace {

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// Returns nullptr for a missing member and for a JSON null. The optional readers rely on this to
// treat null as absent.
const Json* member(const Json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

}  // namespace

void send_json(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& res, int status, std::string_view error, std::string_view message) {
  Json body{{"error", error}};
  // An empty message leaves "message" out rather than sending an empty string.
  if (!message.empty()) body["message"] = message;
  send_json(res, status, body);
}

void send_reason(httplib::Response& res, int status, std::string_view error, std::string_view reason) {
  send_json(res, status, Json{{"error", error}, {"reason", reason}});
}

void send_invalid_request(httplib::Response& res, const Error& failure) {
  send_error(res, 400, "invalid_request", failure.chain_text());
}

Result<Json> parse_object(std::string_view body, bool empty_is_object) {
  // With empty_is_object set, an empty body becomes {}, so a POST without a body can still pass
  // through the member readers.
  if (body.empty() && empty_is_object) return Json::object();
  // Parsing without exceptions turns malformed input into a discarded value, which becomes a
  // failure instead of an exception on the request thread.
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("body is not valid JSON");
  // Valid JSON that is not an object, such as [1,2] or "x", is refused as well.
  if (!value.is_object()) return fail("body must be a JSON object");
  return value;
}

Result<std::string> required_text(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (value == nullptr) return fail("missing member " + quoted(name));
  if (!value->is_string()) return fail("member " + quoted(name) + " must be a string");
  std::string text = value->get<std::string>();
  // For a required member an empty string counts as a failure, whereas optional_text accepts "".
  if (text.empty()) return fail("member " + quoted(name) + " must not be empty");
  return text;
}

Result<std::optional<std::string>> optional_text(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (value == nullptr) return std::optional<std::string>{};
  if (!value->is_string()) return fail("member " + quoted(name) + " must be a string");
  return std::optional<std::string>{value->get<std::string>()};
}

Result<std::optional<std::string>> optional_id_text(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (value == nullptr) return std::optional<std::string>{};
  if (value->is_string()) return std::optional<std::string>{value->get<std::string>()};
  // An integer is written back with dump(), so 12345 becomes "12345". A fraction such as 1.5 is
  // refused.
  if (value->is_number_integer()) return std::optional<std::string>{value->dump()};
  return fail("member " + quoted(name) + " must be a string or a whole number");
}

Result<std::optional<long long>> optional_integer(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (value == nullptr) return std::optional<long long>{};
  if (!value->is_number_integer()) return fail("member " + quoted(name) + " must be a whole number");
  return std::optional<long long>{value->get<long long>()};
}

Result<std::optional<bool>> optional_bool(const Json& object, std::string_view name) {
  const Json* value = member(object, name);
  if (value == nullptr) return std::optional<bool>{};
  // Only JSON true and false are accepted. 0, 1 and "true" all fail.
  if (!value->is_boolean()) return fail("member " + quoted(name) + " must be true or false");
  return std::optional<bool>{value->get<bool>()};
}

}  // namespace qor::dev_backend
