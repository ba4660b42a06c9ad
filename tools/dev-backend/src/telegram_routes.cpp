/*
 * Serves the two client endpoints of the Telegram sign-in. start issues a login and returns its
 * tokens, its short code and a bot link with the token as the QR payload. poll checks the login,
 * asks the directory for an account, device and key grant, consumes the login and opens a session.
 * Every refusal is a 400 whose error word names the reason.
 */
#include "telegram_routes.h"

#include "json_http.h"

namespace qor::dev_backend {

namespace {

// The bot the QR code points at; the client has its own copy of the link as a build setting.
constexpr std::string_view kBotLink = "https://t.me/qor_dev_bot";

// not_found, and any value outside the enum, ends at session_not_found.
std::string_view refusal_word(LoginRefusal refusal) {
  switch (refusal) {
    case LoginRefusal::expired:
      return "session_expired";
    case LoginRefusal::not_claimed:
      return "session_not_claimed";
    case LoginRefusal::consumed:
      return "session_already_consumed";
    case LoginRefusal::not_found:
      break;
  }
  return "session_not_found";
}

}  // namespace

TelegramRoutes::TelegramRoutes(TelegramLogins& logins, AccountDirectory& directory, TokenStore& tokens)
    : logins_(logins), directory_(directory), tokens_(tokens) {}

void TelegramRoutes::install(RouteTable& routes) {
  routes.post("/telegram/auth/start", [this](const auto& req, auto& res) { start(req, res); });
  routes.post("/telegram/auth/poll", [this](const auto& req, auto& res) { poll(req, res); });
}

void TelegramRoutes::start(const httplib::Request&, httplib::Response& res) {
  const TelegramLogin login = logins_.start(Clock::now());
  send_json(res, 200,
            Json{{"long_token", login.token},
                 {"token", login.token},
                 {"short_code", login.short_code},
                 {"qr_payload", std::string(kBotLink) + "?start=login_" + login.token},
                 {"expires_at", iso8601(login.expires_at)}});
}

void TelegramRoutes::poll(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  auto token = required_text(*body, "token");
  auto fingerprint = required_text(*body, "device_fingerprint");
  // Both members are parsed before either is checked, and the first missing one is reported, token
  // before fingerprint.
  for (const auto* member : {&token, &fingerprint}) {
    if (!*member) return send_invalid_request(res, member->error());
  }

  const auto now = Clock::now();
  auto user = logins_.check(*token, now);
  if (!user) return send_error(res, 400, refusal_word(user.error()));
  // The claim runs before consume, so a refused claim (no_active_key) leaves the login unconsumed
  // and the client may poll again.
  auto grant = directory_.claim_for_telegram(*user, *fingerprint, now);
  if (!grant) return send_error(res, 400, "no_active_key");
  // If another poll consumed the login between check and consume, this one answers
  // session_already_consumed and opens no session.
  if (!logins_.consume(*token)) return send_error(res, 400, refusal_word(LoginRefusal::consumed));

  std::optional<std::string> key_id;
  if (grant->current_key) key_id = grant->current_key->id;
  const auto [session, tokens] =
      tokens_.open(SessionOpening{grant->account_id, grant->device.id, grant->device.fingerprint, key_id, user->id},
                   now);
  Json telegram{{"telegram_user_id", user->id}};
  if (!user->username.empty()) telegram["username"] = user->username;
  Json answer{{"access_token", tokens.access.access_token},
              {"refresh_token", tokens.refresh_token},
              {"access_expires_at", iso8601(tokens.access.access_expires_at)},
              {"refresh_expires_at", iso8601(tokens.refresh_expires_at)},
              {"device_id", grant->device.id},
              {"telegram", telegram},
              {"promoted_key_count", grant->usable_key_count}};
  // current_access_key_id appears only when the grant carries a current key.
  if (key_id) answer["current_access_key_id"] = *key_id;
  send_json(res, 200, answer);
}

}  // namespace qor::dev_backend
