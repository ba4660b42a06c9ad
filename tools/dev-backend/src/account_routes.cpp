/*
 * Serves the signed-in user's endpoints. Each route registered in install is wrapped so bearer
 * authentication runs first, and the handler receives the resulting Caller. Handlers read keys and
 * devices from the shared AccountDirectory and sessions from the TokenStore, then write JSON
 * answers. A key switch touches both stores in a fixed order: first the directory checks the key
 * against the caller's account and device, and only then does the token store move the session to
 * that key and issue a new access token.
 */
#include "account_routes.h"

#include <map>

#include "current_key.h"
#include "json_http.h"

namespace qor::dev_backend {

namespace {

// Only this many leading characters of a device fingerprint are shown. substr returns the whole
// fingerprint when it is shorter.
constexpr std::size_t kFingerprintPrefixLength = 8;

// is_current_device compares the caller's fingerprint with the device's fingerprint rather than
// comparing device ids. The name and last_seen_at members are left out when they are empty or
// unset.
Json bound_device_json(const Device& device, const Caller& caller) {
  Json json{{"device_id", device.id},
            {"platform", device.platform},
            {"fingerprint_prefix", device.fingerprint.substr(0, kFingerprintPrefixLength)},
            {"is_current_device", caller.fingerprint == device.fingerprint}};
  if (!device.name.empty()) json["name"] = device.name;
  if (device.last_seen_at) json["last_seen_at"] = iso8601(*device.last_seen_at);
  return json;
}

Json activator_json(const Activator& activator) {
  Json json{{"telegram_user_id", activator.telegram_user_id}};
  if (!activator.username.empty()) json["username"] = activator.username;
  if (!activator.first_name.empty()) json["first_name"] = activator.first_name;
  return json;
}

// Maps each directory refusal to a status: an unknown key gives 404, an expired or revoked key
// gives 410 with that reason, and a key bound to another device or inactive gives 403.
void send_switch_refusal(httplib::Response& res, SwitchRefusal refusal) {
  switch (refusal) {
    case SwitchRefusal::not_found:
      return send_error(res, 404, "not_found");
    case SwitchRefusal::bound_to_other_device:
      return send_reason(res, 403, "bound_to_other_device", "bound_to_other_device");
    case SwitchRefusal::expired:
      return send_reason(res, 410, "gone", "expired");
    case SwitchRefusal::revoked:
      return send_reason(res, 410, "gone", "revoked");
    case SwitchRefusal::inactive:
      return send_reason(res, 403, "key_inactive", "key_inactive");
  }
}

}  // namespace

AccountRoutes::AccountRoutes(AccountDirectory& directory, TokenStore& tokens, const BearerAuth& auth)
    : directory_(directory), tokens_(tokens), auth_(auth) {}

void AccountRoutes::install(RouteTable& routes) {
  // Wraps an action so it runs only when authenticate yields a caller. authenticate is given the
  // response, so any answer for a missing caller is left to it.
  const auto signed_in = [this](auto action) {
    return [this, action](const httplib::Request& req, httplib::Response& res) {
      if (auto caller = auth_.authenticate(req, res)) action(*caller, req, res);
    };
  };
  routes.get("/me/access-key", signed_in([this](const Caller& c, const auto&, auto& res) { access_key(c, res); }));
  routes.get("/me/keys", signed_in([this](const Caller& c, const auto&, auto& res) { keys(c, res); }));
  routes.post("/me/session/switch-key",
              signed_in([this](const Caller& c, const auto& req, auto& res) { switch_key(c, req, res); }));
  routes.get("/me/sessions", signed_in([this](const Caller& c, const auto&, auto& res) { sessions(c, res); }));
  routes.post("/me/logout", signed_in([this](const Caller& c, const auto&, auto& res) { logout(c, res); }));
}

void AccountRoutes::access_key(const Caller& caller, httplib::Response& res) const {
  // current_key_or_answer either yields the session's key or has already written an answer to res,
  // so an empty result just returns.
  const auto key = current_key_or_answer(caller, directory_, KeyUse::show, res);
  if (!key) return;
  // The status is the key's effective status at the moment of this request, not a stored value
  // sent as is.
  Json access_key{{"id", key->id},
                  {"code", key->code},
                  {"plan", key->plan},
                  {"status", key->effective_status(Clock::now())},
                  {"valid_until", iso8601(key->valid_until)}};
  if (key->bound_device_id) access_key["bound_device_id"] = *key->bound_device_id;
  if (key->purchased_by_telegram_id) access_key["purchased_by_telegram_id"] = *key->purchased_by_telegram_id;
  Json answer{{"access_key", access_key}};
  // The device block appears only while the session's device id still resolves in the directory.
  if (const auto device = directory_.device(caller.session.device_id)) {
    answer["device"] = Json{{"id", device->id}, {"platform", device->platform}};
  }
  send_json(res, 200, answer);
}

void AccountRoutes::keys(const Caller& caller, httplib::Response& res) const {
  // Read once, so every key in the list is judged against the same instant.
  const auto now = Clock::now();
  Json items = Json::array();
  // Keys come in the directory's order for the session's account. is_current marks the key this
  // session currently uses.
  for (const AccessKey& key : directory_.keys_of_account(caller.session.account_id)) {
    Json item{{"access_key_id", key.id},
              {"is_current", caller.session.current_key_id == key.id},
              {"plan", key.plan},
              {"status", key.effective_status(now)},
              {"valid_until", iso8601(key.valid_until)},
              {"link_kind", key.link_kind},
              {"linked_at", iso8601(key.linked_at)},
              {"visibility_source", "account"},
              {"code", key.code}};
    // bound_device_id is sent whenever the key is bound, but bound_device is nested only when that
    // id still resolves to a device.
    if (key.bound_device_id) {
      item["bound_device_id"] = *key.bound_device_id;
      if (const auto device = directory_.device(*key.bound_device_id)) {
        item["bound_device"] = bound_device_json(*device, caller);
      }
    }
    if (key.activator) item["activator"] = activator_json(*key.activator);
    items.push_back(std::move(item));
  }
  send_json(res, 200, Json{{"items", items}});
}

void AccountRoutes::switch_key(const Caller& caller, const httplib::Request& req, httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  auto key_id = required_text(*body, "access_key_id");
  if (!key_id) return send_invalid_request(res, key_id.error());

  const auto now = Clock::now();
  // The directory is asked first. A refusal there is answered before the session is touched.
  auto key = directory_.switch_key(caller.session.account_id, caller.session.device_id, *key_id, now);
  if (!key) return send_switch_refusal(res, key.error());
  // Only after the directory has accepted the key does the token store move this session to it. An
  // empty result is answered 401 family_revoked, and no token is returned.
  const auto access = tokens_.switch_key(caller.session.id, key->id, now);
  if (!access) return send_json(res, 401, Json{{"code", "family_revoked"}, {"error", "family_revoked"}});
  send_json(res, 200,
            Json{{"access_token", access->access_token},
                 {"access_expires_at", iso8601(access->access_expires_at)},
                 {"device_id", caller.session.device_id},
                 {"current_access_key_id", key->id}});
}

void AccountRoutes::sessions(const Caller& caller, httplib::Response& res) const {
  // One row per device: its newest live session.
  std::vector<SessionFamily> rows;
  std::map<std::string, std::size_t> row_of_device;
  // A later session for a device already seen overwrites that device's row in place, so rows keep
  // the order in which devices first appear. For example, sessions A(dev1), B(dev2), C(dev1) give
  // the rows C, B.
  for (SessionFamily& session : tokens_.live_sessions_of(caller.session.account_id)) {
    const auto [it, fresh] = row_of_device.try_emplace(session.device_id, rows.size());
    if (fresh) {
      rows.push_back(std::move(session));
    } else {
      rows[it->second] = std::move(session);
    }
  }
  Json items = Json::array();
  for (const SessionFamily& session : rows) {
    // A session whose device is no longer in the directory is still listed, with platform
    // "unknown" and no name.
    const auto device = directory_.device(session.device_id);
    Json item{{"id", session.id},
              {"platform", device ? device->platform : "unknown"},
              {"status", "active"},
              {"created_at", iso8601(session.created_at)},
              {"last_seen_at", iso8601(session.last_seen_at)},
              {"is_current", session.device_id == caller.session.device_id}};
    if (device && !device->name.empty()) item["name"] = device->name;
    items.push_back(std::move(item));
  }
  send_json(res, 200, Json{{"items", items}});
}

void AccountRoutes::logout(const Caller& caller, httplib::Response& res) {
  // Revokes only the caller's own session, then answers ok without checking anything further.
  tokens_.revoke(caller.session.id);
  send_json(res, 200, Json{{"ok", true}});
}

}  // namespace qor::dev_backend
