/*
 * Serves POST /auth/refresh. It checks the JSON body, asks the token store to trade the refresh
 * token for a new pair, and answers 401 with a failure word or 200 with the new tokens and their
 * expiry times. install() captures `this`, so the object must outlive the route table that holds
 * the handler.
 */
#include "auth_routes.h"

#include "json_http.h"

namespace qor::dev_backend {

namespace {

// Gives the word the client branches on for each refresh failure. unknown_token, and any value not
// listed, falls through to the generic word below.
std::string_view refresh_failure_code(RefreshFailure failure) {
  switch (failure) {
    case RefreshFailure::expired:
      return "refresh_expired";
    case RefreshFailure::device_mismatch:
      return "device_mismatch";
    case RefreshFailure::family_revoked:
      return "family_revoked";
    case RefreshFailure::unknown_token:
      break;
  }
  return "invalid_refresh_token";
}

}  // namespace

AuthRoutes::AuthRoutes(TokenStore& tokens) : tokens_(tokens) {}

void AuthRoutes::install(RouteTable& routes) {
  routes.post("/auth/refresh", [this](const auto& req, auto& res) { refresh(req, res); });
}

void AuthRoutes::refresh(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  auto refresh_token = required_text(*body, "refresh_token");
  if (!refresh_token) return send_invalid_request(res, refresh_token.error());
  auto fingerprint = optional_text(*body, "device_fingerprint");
  // The fingerprint may be missing or null and then reaches refresh() as an empty optional. If it
  // is present it must be a string.
  if (!fingerprint) return send_invalid_request(res, fingerprint.error());

  // Expiry is judged against Clock::now(), the real clock, whatever skew the Date header shows.
  auto refreshed = tokens_.refresh(*refresh_token, *fingerprint, Clock::now());
  if (!refreshed) {
    const std::string_view code = refresh_failure_code(refreshed.error());
    // The same word goes in both "code" and "error", so a client that reads either member sees it.
    return send_json(res, 401, Json{{"code", code}, {"error", code}});
  }
  const auto& [session, tokens] = *refreshed;
  Json answer{{"access_token", tokens.access.access_token},
              {"refresh_token", tokens.refresh_token},
              {"access_expires_at", iso8601(tokens.access.access_expires_at)},
              {"refresh_expires_at", iso8601(tokens.refresh_expires_at)}};
  // These members are added only when the session has them, so the answer never carries a null for
  // them.
  if (session.current_key_id) answer["current_access_key_id"] = *session.current_key_id;
  if (session.telegram_user_id) answer["telegram_user_id"] = *session.telegram_user_id;
  send_json(res, 200, answer);
}

}  // namespace qor::dev_backend
