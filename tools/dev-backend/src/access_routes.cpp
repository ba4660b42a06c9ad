/*
 * Serves POST /access-keys/redeem. It validates the JSON body, turns away fingerprints the limiter
 * has locked, and checks the code's format. It then asks the directory to redeem the code, opens a
 * token session and answers with the tokens, key and device. Only badly formed codes and unknown
 * codes count as failures against the fingerprint.
 */
#include "access_routes.h"

#include "access_code.h"
#include "json_http.h"

namespace qor::dev_backend {

namespace {

// Five wrong codes a minute per device is plenty for a person and slows down guessing.
constexpr std::size_t kMaxFailedRedeems = 5;
// limiter_ is built from these two values in the constructor.
constexpr std::chrono::seconds kRedeemWindow{60};

// Timestamps go out as ISO 8601 strings. purchased_by_telegram_id appears only when the key has
// one.
Json redeem_answer(const KeyGrant& grant, const IssuedTokens& tokens) {
  Json key{{"id", grant.key.id},
           {"plan", grant.key.plan},
           {"status", grant.key.status},
           {"valid_until", iso8601(grant.key.valid_until)}};
  if (grant.key.purchased_by_telegram_id) key["purchased_by_telegram_id"] = *grant.key.purchased_by_telegram_id;
  return Json{{"session_token", tokens.access.access_token},
              {"refresh_token", tokens.refresh_token},
              {"access_expires_at", iso8601(tokens.access.access_expires_at)},
              {"access_key", key},
              {"device",
               {{"id", grant.device.id},
                {"fingerprint", grant.device.fingerprint},
                {"platform", grant.device.platform},
                {"created_at", iso8601(grant.device.created_at)}}}};
}

// Expired and revoked keys share 410 "gone", and the reason tells them apart.
void send_refusal(httplib::Response& res, RedeemRefusal refusal) {
  switch (refusal) {
    case RedeemRefusal::not_found:
      return send_error(res, 404, "not_found");
    case RedeemRefusal::already_bound:
      return send_error(res, 409, "already_bound");
    case RedeemRefusal::expired:
      return send_reason(res, 410, "gone", "expired");
    case RedeemRefusal::revoked:
      return send_reason(res, 410, "gone", "revoked");
  }
}

}  // namespace

AccessRoutes::AccessRoutes(AccountDirectory& directory, TokenStore& tokens)
    : directory_(directory), tokens_(tokens), limiter_(kMaxFailedRedeems, kRedeemWindow) {}

void AccessRoutes::install(RouteTable& routes) {
  routes.post("/access-keys/redeem", [this](const auto& req, auto& res) { redeem(req, res); });
}

void AccessRoutes::redeem(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  auto code = required_text(*body, "code");
  auto fingerprint = required_text(*body, "device_fingerprint");
  auto platform = required_text(*body, "platform");
  // The first missing member, in the order code, fingerprint, platform, decides the error.
  for (const auto* member : {&code, &fingerprint, &platform}) {
    if (!*member) return send_invalid_request(res, member->error());
  }

  const auto now = Clock::now();
  // A locked fingerprint gets 429 with Retry-After in seconds before its code is even looked at,
  // so while locked even a correct code is refused.
  if (const auto wait = limiter_.locked_for(*fingerprint, now)) {
    res.set_header("Retry-After", std::to_string(wait->count()));
    return send_error(res, 429, "rate_limited");
  }
  if (!is_access_code(*code)) {
    limiter_.record_failure(*fingerprint, now);
    return send_error(res, 422, "invalid_code_format");
  }

  std::optional<std::string> account_hint;
  // When the device is known and tokens_ names an account on it, the directory gives a key that
  // has no account this one instead of creating a new account.
  if (const auto device = directory_.device_by_fingerprint(*fingerprint)) {
    account_hint = tokens_.account_on_device(device->id);
  }
  auto grant = directory_.redeem(*code, *fingerprint, *platform, account_hint, now);
  if (!grant) {
    // Only not_found counts as a failure. already_bound, expired and revoked answer a real code
    // and are not counted.
    if (grant.error() == RedeemRefusal::not_found) limiter_.record_failure(*fingerprint, now);
    return send_refusal(res, grant.error());
  }
  const auto [session, tokens] = tokens_.open(
      SessionOpening{grant->account_id, grant->device.id, grant->device.fingerprint, grant->key.id, std::nullopt},
      now);
  send_json(res, 200, redeem_answer(*grant, tokens));
}

}  // namespace qor::dev_backend
