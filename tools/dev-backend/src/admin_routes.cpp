/*
 * Implements the admin endpoints that tests use to seed and steer the development backend. Each
 * handler parses a JSON body with the json_http helpers and answers 400 invalid_request for a
 * malformed member. It then calls one part of BackendState (the directory, token store, Telegram
 * logins, fault rules, bundle, provisioning or clock skew) or the ReleasePublisher. install wraps
 * every handler in loopback_only, which rejects other callers with 403 before the handler runs.
 * Validation finishes before any state changes, except in add_keys, which adds its drafts one at a
 * time.
 */
#include "admin_routes.h"

#include "json_http.h"
#include "key_draft.h"
#include "telegram_user_draft.h"

namespace qor::dev_backend {

namespace {

// Decides by the textual remote address. IPv6 ::1, any 127.x IPv4 address, and 127.x written as an
// IPv4-mapped IPv6 address all count as loopback.
bool is_loopback(std::string_view address) {
  return address == "::1" || address.starts_with("127.") || address.starts_with("::ffff:127.");
}

// The long token or the short code of a Telegram login.
Result<std::string> login_selector(const Json& body) {
  // Both members are type-checked before either is chosen. A non-empty token wins over the short
  // code, and empty texts count as absent: token "" with short_code "K7" selects "K7".
  auto token = optional_text(body, "token");
  auto short_code = optional_text(body, "short_code");
  if (!token) return fail(std::move(token.error()));
  if (!short_code) return fail(std::move(short_code.error()));
  if (token->has_value() && !(*token)->empty()) return **token;
  if (short_code->has_value() && !(*short_code)->empty()) return **short_code;
  return fail("give \"token\" or \"short_code\"");
}

Result<FaultRule> parse_fault(const Json& body) {
  FaultRule rule;
  auto path = required_text(body, "path");
  if (!path) return fail(std::move(path.error()));
  // Paths under the admin prefix are refused, so a fault rule cannot target the admin routes
  // themselves.
  if (!path->starts_with("/") || path->starts_with(kAdminPrefix)) {
    return fail("\"path\" must be an API path outside " + std::string(kAdminPrefix));
  }
  rule.path = *path;
  auto method = optional_text(body, "method");
  auto count = optional_integer(body, "count");
  auto status = optional_integer(body, "status");
  auto delay = optional_integer(body, "delay_ms");
  auto persistent = optional_bool(body, "persistent");
  if (!method) return fail(std::move(method.error()));
  if (!persistent) return fail(std::move(persistent.error()));
  if (!count) return fail(std::move(count.error()));
  if (!status) return fail(std::move(status.error()));
  if (!delay) return fail(std::move(delay.error()));
  rule.method = *method;
  // count defaults to 1, giving a one-shot rule. The count is checked for at least 1 before the
  // persistent conflict is checked, so persistent with count 0 reports the count error.
  rule.remaining = static_cast<int>(count->value_or(1));
  if (rule.remaining < 1) return fail("\"count\" must be at least 1");
  rule.persistent = persistent->value_or(false);
  if (rule.persistent && count->has_value()) return fail("give \"count\" or \"persistent\", not both");
  if (status->has_value()) {
    // Only integers from 100 to 599 are accepted, and they are narrowed to int only after this
    // check.
    if (**status < 100 || **status > 599) return fail("\"status\" must be an HTTP status code");
    rule.status = static_cast<int>(**status);
  }
  rule.delay = std::chrono::milliseconds{delay->value_or(0)};
  if (rule.delay.count() < 0) return fail("\"delay_ms\" must not be negative");
  // A rule needs a status, a positive delay, or both. For example, {path:"/me/keys", delay_ms:500}
  // passes with remaining 1 and no status.
  if (!rule.status && rule.delay.count() == 0) return fail("give \"status\", \"delay_ms\" or both");

  if (const auto it = body.find("body"); it != body.end() && !it->is_null()) {
    // A text goes out as it is (so a test can send a body that is not JSON), anything else as JSON.
    rule.body = it->is_string() ? it->get<std::string>() : it->dump();
    rule.content_type = it->is_string() ? "text/plain" : "application/json";
  }
  // Every header value must be a text. The first non-text value fails the whole rule, even if
  // earlier headers were already collected.
  if (const auto it = body.find("headers"); it != body.end() && !it->is_null()) {
    if (!it->is_object()) return fail("\"headers\" must be an object of texts");
    for (const auto& [name, value] : it->items()) {
      if (!value.is_string()) return fail("\"headers\" must be an object of texts");
      rule.headers.emplace_back(name, value.get<std::string>());
    }
  }
  return rule;
}

// Shows either persistent or remaining, never both. The body and headers are not echoed back.
Json fault_json(const FaultRule& rule) {
  Json json{{"path", rule.path}, {"delay_ms", rule.delay.count()}};
  if (rule.persistent) {
    json["persistent"] = true;
  } else {
    json["remaining"] = rule.remaining;
  }
  if (rule.method) json["method"] = *rule.method;
  if (rule.status) json["status"] = *rule.status;
  return json;
}

// telegram_user_id here is the key's purchaser id. The bound device and the account appear only
// when they are set.
Json key_summary(const AccessKey& key, TimePoint now) {
  Json json{{"id", key.id},
            {"code", key.code},
            {"plan", key.plan},
            {"status", key.effective_status(now)},
            {"valid_until", iso8601(key.valid_until)}};
  if (key.bound_device_id) json["bound_device_id"] = *key.bound_device_id;
  if (key.account_id) json["account_id"] = *key.account_id;
  if (key.purchased_by_telegram_id) json["telegram_user_id"] = *key.purchased_by_telegram_id;
  return json;
}

}  // namespace

AdminRoutes::AdminRoutes(BackendState& state, ReleasePublisher& publisher) : state_(state), publisher_(publisher) {}

// Every admin route goes through loopback_only. The paths all share kAdminPrefix, which
// parse_fault refuses as a fault target.
void AdminRoutes::install(RouteTable& routes) {
  const std::string prefix(kAdminPrefix);
  routes.get(prefix + "/state", loopback_only(&AdminRoutes::state));
  routes.post(prefix + "/keys", loopback_only(&AdminRoutes::add_keys));
  routes.post(prefix + "/keys/update", loopback_only(&AdminRoutes::update_key));
  routes.post(prefix + "/telegram/users", loopback_only(&AdminRoutes::add_telegram_user));
  routes.post(prefix + "/telegram/confirm", loopback_only(&AdminRoutes::confirm_telegram));
  routes.post(prefix + "/telegram/expire", loopback_only(&AdminRoutes::expire_telegram));
  routes.post(prefix + "/releases", loopback_only(&AdminRoutes::publish_release));
  routes.post(prefix + "/profile/bump", loopback_only(&AdminRoutes::bump_bundle));
  routes.post(prefix + "/profile/readiness", loopback_only(&AdminRoutes::set_readiness));
  routes.post(prefix + "/faults", loopback_only(&AdminRoutes::add_fault));
  routes.get(prefix + "/faults", loopback_only(&AdminRoutes::list_faults));
  routes.remove(prefix + "/faults", loopback_only(&AdminRoutes::clear_faults));
  routes.post(prefix + "/clock", loopback_only(&AdminRoutes::set_clock));
  routes.post(prefix + "/tokens/expire", loopback_only(&AdminRoutes::expire_tokens));
}

// Binds a member-function pointer to this object. The address check runs on every request, before
// the action is called.
RouteTable::Handler AdminRoutes::loopback_only(Action action) {
  return [this, action](const httplib::Request& req, httplib::Response& res) {
    if (!is_loopback(req.remote_addr)) return send_error(res, 403, "admin_loopback_only");
    (this->*action)(req, res);
  };
}

// Gives tests a read-only snapshot: keys with their effective status at one instant, counts of
// devices and live sessions, the bundle version, the readiness delay, releases, pending faults and
// the clock skew.
void AdminRoutes::state(const httplib::Request&, httplib::Response& res) {
  const auto now = Clock::now();
  Json keys = Json::array();
  for (const AccessKey& key : state_.directory.all_keys()) keys.push_back(key_summary(key, now));
  Json releases = Json::array();
  for (const ReleaseSummary& release : state_.releases.summary()) {
    releases.push_back({{"platform", release.platform}, {"version", release.version}});
  }
  Json faults = Json::array();
  for (const FaultRule& rule : state_.faults.pending()) faults.push_back(fault_json(rule));
  send_json(res, 200,
            Json{{"keys", keys},
                 {"devices", state_.directory.device_count()},
                 {"live_sessions", state_.tokens.live_count()},
                 {"expected_bundle_version", state_.bundle.version()},
                 {"readiness_delay_seconds", state_.provisioning.readiness_delay().count()},
                 {"releases", releases},
                 {"faults", faults},
                 {"clock_skew_seconds", state_.clock_skew.get().count()}});
}

void AdminRoutes::add_keys(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  // Accepts either {"keys":[...]} or a single draft object. A single object is wrapped in a
  // one-item array so both forms go through one loop.
  const Json drafts = body->contains("keys") ? body->at("keys") : Json::array({*body});
  if (!drafts.is_array()) return send_error(res, 400, "invalid_request", "\"keys\" must be an array");

  const auto now = Clock::now();
  Json items = Json::array();
  // Drafts are parsed and added one at a time. Keys added before a failing draft stay in the
  // directory, and the error answer does not list them.
  for (const Json& object : drafts) {
    auto draft = parse_key_draft(object, now);
    if (!draft) return send_invalid_request(res, draft.error());
    auto key = state_.directory.add_key(*draft, now);
    // A refusal from the directory is answered as 409 conflict, carrying its full error chain.
    if (!key) return send_error(res, 409, "conflict", key.error().chain_text());
    items.push_back(key_summary(*key, now));
  }
  send_json(res, 200, Json{{"items", items}});
}

void AdminRoutes::update_key(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  auto id = optional_text(*body, "id");
  auto code = optional_text(*body, "code");
  auto status = optional_text(*body, "status");
  if (!id) return send_invalid_request(res, id.error());
  if (!code) return send_invalid_request(res, code.error());
  if (!status) return send_invalid_request(res, status.error());
  // id is preferred over code. An id given as empty text still wins and leads to the 400 below,
  // even when a code is present.
  const std::string selector = id->value_or(code->value_or(""));
  if (selector.empty()) return send_error(res, 400, "invalid_request", "give \"id\" or \"code\"");

  std::optional<TimePoint> valid_until;
  // Only the two validity members are copied into a fresh object and run through parse_key_draft.
  // Without either member, valid_until stays empty and is passed as none.
  if (body->contains("valid_until") || body->contains("valid_days")) {
    // The key parser already knows both forms of validity.
    Json validity = Json::object();
    for (const char* name : {"valid_until", "valid_days"}) {
      if (body->contains(name)) validity[name] = body->at(name);
    }
    auto draft = parse_key_draft(validity, Clock::now());
    if (!draft) return send_invalid_request(res, draft.error());
    valid_until = draft->valid_until;
  }
  // status is passed through as given, possibly none. Any refusal from update_key is answered 404
  // not_found.
  auto key = state_.directory.update_key(selector, *status, valid_until);
  if (!key) return send_error(res, 404, "not_found", key.error().chain_text());
  send_json(res, 200, key_summary(*key, Clock::now()));
}

void AdminRoutes::add_telegram_user(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  auto user = parse_telegram_user(*body);
  if (!user) return send_invalid_request(res, user.error());
  state_.directory.add_telegram_user(*user);
  send_json(res, 200, Json{{"id", user->id}});
}

void AdminRoutes::confirm_telegram(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  auto selector = login_selector(*body);
  if (!selector) return send_invalid_request(res, selector.error());
  auto user_id = optional_id_text(*body, "telegram_user_id");
  auto username = optional_text(*body, "username");
  auto first_name = optional_text(*body, "first_name");
  if (!user_id) return send_invalid_request(res, user_id.error());
  if (!username) return send_invalid_request(res, username.error());
  if (!first_name) return send_invalid_request(res, first_name.error());
  // The id member is optional to the parser but required here, and an empty id counts as missing.
  if (!user_id->has_value() || (*user_id)->empty()) {
    return send_error(res, 400, "invalid_request", "missing member \"telegram_user_id\"");
  }

  // Starts from the stored user, or from a new one with empty names and false as its last field.
  // Only the name fields the body gives are overwritten, so a partial body keeps the earlier
  // values.
  TelegramUser user = state_.directory.telegram_user(**user_id).value_or(TelegramUser{**user_id, "", "", false});
  if (username->has_value()) user.username = **username;
  if (first_name->has_value()) user.first_name = **first_name;
  // The user is stored before the login is confirmed, so it stays saved even when confirm refuses
  // below.
  state_.directory.add_telegram_user(user);

  auto login = state_.telegram_logins.confirm(*selector, user, Clock::now());
  if (!login) {
    switch (login.error()) {
      case LoginRefusal::expired:
        return send_reason(res, 410, "gone", "expired");
      case LoginRefusal::consumed:
        return send_error(res, 409, "session_already_consumed");
      case LoginRefusal::not_found:
      // not_claimed is answered the same as not_found: 404 session_not_found.
      case LoginRefusal::not_claimed:
        return send_error(res, 404, "session_not_found");
    }
  }
  send_json(res, 200, Json{{"confirmed", true}, {"telegram_user_id", user.id}});
}

void AdminRoutes::expire_telegram(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  auto selector = login_selector(*body);
  if (!selector) return send_invalid_request(res, selector.error());
  // expire reports false when it cannot apply to the selector, and that is answered 404.
  if (!state_.telegram_logins.expire(*selector, Clock::now())) return send_error(res, 404, "session_not_found");
  send_json(res, 200, Json{{"expired", true}});
}

void AdminRoutes::publish_release(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  auto manifest = publisher_.publish(*body);
  // Any publisher refusal is treated as a bad request body and answered 400.
  if (!manifest) return send_invalid_request(res, manifest.error());
  send_json(res, 200, *manifest);
}

void AdminRoutes::bump_bundle(const httplib::Request& req, httplib::Response& res) {
  // An empty body counts as {}, so a bare call bumps with no version given. The answer carries
  // whatever version bump returns.
  auto body = parse_object(req.body, /*empty_is_object=*/true);
  if (!body) return send_invalid_request(res, body.error());
  auto version = optional_text(*body, "version");
  if (!version) return send_invalid_request(res, version.error());
  send_json(res, 200, Json{{"expected_bundle_version", state_.bundle.bump(*version)}});
}

void AdminRoutes::set_readiness(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  auto delay = optional_integer(*body, "delay_seconds");
  if (!delay) return send_invalid_request(res, delay.error());
  // delay_seconds is required here and must be 0 or more; 0 itself is accepted.
  if (!delay->has_value() || **delay < 0) {
    return send_error(res, 400, "invalid_request", "\"delay_seconds\" must be a whole number, 0 or more");
  }
  state_.provisioning.set_readiness_delay(std::chrono::seconds{**delay});
  send_json(res, 200, Json{{"readiness_delay_seconds", **delay}});
}

void AdminRoutes::add_fault(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  auto rule = parse_fault(*body);
  if (!rule) return send_invalid_request(res, rule.error());
  // The answer is built before the rule is moved into the fault list, because the move leaves
  // *rule in a moved-from state.
  Json answer = fault_json(*rule);
  state_.faults.add(std::move(*rule));
  send_json(res, 200, answer);
}

void AdminRoutes::list_faults(const httplib::Request&, httplib::Response& res) {
  Json faults = Json::array();
  for (const FaultRule& rule : state_.faults.pending()) faults.push_back(fault_json(rule));
  send_json(res, 200, Json{{"items", faults}});
}

void AdminRoutes::clear_faults(const httplib::Request& req, httplib::Response& res) {
  // An empty body is allowed. A given path clears only the rules for that path, and no path clears
  // every rule.
  auto body = parse_object(req.body, /*empty_is_object=*/true);
  if (!body) return send_invalid_request(res, body.error());
  auto path = optional_text(*body, "path");
  if (!path) return send_invalid_request(res, path.error());
  if (*path) {
    state_.faults.clear(**path);
  } else {
    state_.faults.clear();
  }
  send_json(res, 200, Json{{"cleared", true}});
}

void AdminRoutes::set_clock(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  auto skew = optional_integer(*body, "skew_seconds");
  if (!skew) return send_invalid_request(res, skew.error());
  // skew_seconds is required, but there is no range check, so negative values are accepted.
  if (!skew->has_value()) return send_error(res, 400, "invalid_request", "missing member \"skew_seconds\"");
  state_.clock_skew.set(std::chrono::seconds{**skew});
  send_json(res, 200, Json{{"clock_skew_seconds", **skew}});
}

void AdminRoutes::expire_tokens(const httplib::Request&, httplib::Response& res) {
  // Needs no body. Access tokens are expired relative to Clock::now() as read during this call.
  state_.tokens.expire_access_tokens(Clock::now());
  send_json(res, 200, Json{{"expired", true}});
}

}  // namespace qor::dev_backend
