/*
 * Turns the Authorization header into a Caller. It strips the "Bearer " prefix, has the token
 * store resolve the rest to a session, marks that session's device as seen and picks up an
 * optional fingerprint header. Every failure is answered here with 401 and a code, and the result
 * is std::nullopt, so a route must return without writing its own answer.
 */
#include "bearer_auth.h"

#include "json_http.h"

namespace qor::dev_backend {

namespace {

constexpr std::string_view kBearerPrefix = "Bearer ";

void send_unauthorized(httplib::Response& res, std::string_view code) {
  send_json(res, 401, Json{{"code", code}, {"error", code}});
}

std::string_view auth_failure_code(AuthFailure failure) {
  switch (failure) {
    case AuthFailure::token_expired:
      return "token_expired";
    case AuthFailure::family_revoked:
      return "family_revoked";
    case AuthFailure::unknown_token:
      break;
  }
  return "invalid_token";
}

}  // namespace

BearerAuth::BearerAuth(TokenStore& tokens, AccountDirectory& directory) : tokens_(tokens), directory_(directory) {}

std::optional<Caller> BearerAuth::authenticate(const httplib::Request& req, httplib::Response& res) const {
  const std::string header = req.get_header_value("Authorization");
  // A header without the exact prefix, or with nothing after it, is "missing_token". The match is
  // case-sensitive, so "bearer abc" is refused too.
  if (!header.starts_with(kBearerPrefix) || header.size() == kBearerPrefix.size()) {
    send_unauthorized(res, "missing_token");
    return std::nullopt;
  }
  // One timestamp serves both the token check and the device's last-seen time.
  const auto now = Clock::now();
  auto session = tokens_.authenticate(std::string_view(header).substr(kBearerPrefix.size()), now);
  if (!session) {
    send_unauthorized(res, auth_failure_code(session.error()));
    return std::nullopt;
  }
  directory_.touch_device(session->device_id, now);
  Caller caller{std::move(*session), std::nullopt};
  // has_header keeps an absent header as nullopt rather than an empty fingerprint.
  if (req.has_header("X-Device-Fingerprint")) caller.fingerprint = req.get_header_value("X-Device-Fingerprint");
  return caller;
}

}  // namespace qor::dev_backend
