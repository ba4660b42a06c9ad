/*
 * Serves the signed-in device's provisioning over HTTP: enrolment, the sing-box profile, the
 * readiness long poll and the transport switch. install wraps every handler so it runs only after
 * BearerAuth yields a caller. Each handler except switch_transport first resolves the caller's
 * current key for serving and stops if none comes back. State lives in the shared Provisioning and
 * ProfileBundle, keyed by the session's device ID and that key's ID. When the current key changes,
 * the device has no enrollment until it enrols again.
 */
#include "provisioning_routes.h"

#include <charconv>

#include "current_key.h"
#include "json_http.h"

namespace qor::dev_backend {

namespace {

// Longer holds than this only tie up server threads; clients poll again anyway.
constexpr std::chrono::seconds kLongestHold{120};

// Every Gateway field, under the same names.
Json gateway_json(const Gateway& gateway) {
  return Json{{"id", gateway.id},
              {"name", gateway.name},
              {"role", gateway.role},
              {"public_endpoint", gateway.public_endpoint},
              {"listen_port", gateway.listen_port},
              {"reality_public_key", gateway.reality_public_key},
              {"reality_target_sni", gateway.reality_target_sni}};
}

// A sing-box configuration with a local proxy inbound and the device's VLESS + REALITY outbound.
Json sing_box_profile(const Enrollment& enrollment) {
  const Gateway& gateway = enrollment.gateway;
  const Credential& credential = enrollment.credential;
  return Json{
      {"log", {{"level", "info"}, {"timestamp", true}}},
      {"inbounds",
       Json::array({{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", 2080}}})},
      {"outbounds",
       Json::array({{{"type", "vless"},
                     {"tag", "proxy"},
                     {"server", gateway.public_endpoint},
                     {"server_port", gateway.listen_port},
                     {"uuid", credential.vless_uuid},
                     {"flow", "xtls-rprx-vision"},
                     {"tls",
                      {{"enabled", true},
                       {"server_name", gateway.reality_target_sni},
                       {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}},
                       {"reality",
                        {{"enabled", true},
                         {"public_key", gateway.reality_public_key},
                         {"short_id", credential.reality_short_id}}}}}},
                    {{"type", "direct"}, {"tag", "direct"}},
                    {{"type", "block"}, {"tag", "block"}}})},
      {"route", {{"rules", Json::array({{{"ip_is_private", true}, {"outbound", "direct"}}})}, {"final", "proxy"}}}};
}

// "wait" in whole seconds, capped; 0 when absent.
Result<std::chrono::seconds> wait_parameter(const httplib::Request& req) {
  // With no "wait", the long poll does not hold at all.
  if (!req.has_param("wait")) return std::chrono::seconds{0};
  const std::string text = req.get_param_value("wait");
  long long seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  // The whole text must parse, so "", "5s" and "-1" are rejected, as is a number beyond long long.
  if (error != std::errc{} || end != text.data() + text.size() || seconds < 0) {
    return fail("query parameter \"wait\" must be a whole number of seconds");
  }
  // Clamped, not rejected: wait=600 holds at most 120 seconds.
  return std::min(std::chrono::seconds{seconds}, kLongestHold);
}

}  // namespace

ProvisioningRoutes::ProvisioningRoutes(AccountDirectory& directory, Provisioning& provisioning,
                                       ProfileBundle& bundle, const BearerAuth& auth)
    : directory_(directory), provisioning_(provisioning), bundle_(bundle), auth_(auth) {}

void ProvisioningRoutes::install(RouteTable& routes) {
  // Wraps a handler taking (caller, request, response). When authenticate gives no caller, the
  // handler is skipped and the response stays as authenticate left it.
  const auto signed_in = [this](auto action) {
    return [this, action](const httplib::Request& req, httplib::Response& res) {
      if (auto caller = auth_.authenticate(req, res)) action(*caller, req, res);
    };
  };
  routes.post("/me/devices/me/enroll",
              signed_in([this](const Caller& c, const auto&, auto& res) { enroll(c, res); }));
  routes.get("/me/profile", signed_in([this](const Caller& c, const auto&, auto& res) { profile(c, res); }));
  routes.get("/me/profile/ready",
             signed_in([this](const Caller& c, const auto& req, auto& res) { ready(c, req, res); }));
  routes.post("/me/session/switch-transport",
              signed_in([this](const Caller& c, const auto& req, auto& res) { switch_transport(c, req, res); }));
}

void ProvisioningRoutes::enroll(const Caller& caller, httplib::Response& res) {
  const auto key = current_key_or_answer(caller, directory_, KeyUse::serve, res);
  if (!key) return;
  // Repeated calls with the same key return the same credential and gateway, so a client can retry
  // enrolment.
  const Enrollment enrollment =
      provisioning_.enroll(caller.session.device_id, key->id, key->valid_until, Clock::now());
  const Credential& credential = enrollment.credential;
  send_json(res, 200,
            Json{{"credential",
                  {{"id", credential.id},
                   {"device_id", credential.device_id},
                   {"vless_uuid", credential.vless_uuid},
                   {"reality_short_id", credential.reality_short_id},
                   {"valid_until", iso8601(credential.valid_until)},
                   {"issued_at", iso8601(credential.issued_at)}}},
                 {"gateway", gateway_json(enrollment.gateway)}});
}

void ProvisioningRoutes::profile(const Caller& caller, httplib::Response& res) const {
  const auto key = current_key_or_answer(caller, directory_, KeyUse::serve, res);
  if (!key) return;
  const auto enrollment = provisioning_.enrollment(caller.session.device_id, key->id);
  // Covers both a device that never enrolled and one whose enrollment belongs to an earlier key.
  if (!enrollment) return send_reason(res, 403, "no_active_credential", "no_active_credential");
  // The gateway does not serve the credential yet: the client is told to come back shortly.
  if (enrollment->ready_at > Clock::now()) return send_reason(res, 503, "provisioning", "provisioning");
  send_json(res, 200, sing_box_profile(*enrollment));
}

void ProvisioningRoutes::ready(const Caller& caller, const httplib::Request& req, httplib::Response& res) const {
  // The wait is checked before the key, so a malformed wait answers with an invalid request
  // whatever the key state.
  const auto wait = wait_parameter(req);
  if (!wait) return send_invalid_request(res, wait.error());
  const auto key = current_key_or_answer(caller, directory_, KeyUse::serve, res);
  if (!key) return;

  std::string version = bundle_.version();
  // Blocks only when both "since" and a positive wait are given. For example,
  // since=bundle-1&wait=30 while the version is bundle-1 holds up to 30 seconds or until a bump;
  // otherwise the current version comes back at once.
  if (req.has_param("since") && wait->count() > 0) {
    version = bundle_.wait_for_change(req.get_param_value("since"), *wait);
  }

  // Read after the hold, so a credential that became ready during it counts as ready.
  const auto now = Clock::now();
  const auto enrollment = provisioning_.enrollment(caller.session.device_id, key->id);
  const bool ready = enrollment && enrollment->ready_at <= now;
  // agent_alive only reflects whether an enrollment exists.
  Json answer{{"ready", ready}, {"expected_bundle_version", version}, {"agent_alive", enrollment.has_value()}};
  if (!enrollment) {
    answer["reason"] = "not_enrolled";
    answer["gateway"] = Json::object();
  } else {
    answer["gateway"] = Json{{"name", enrollment->gateway.name}, {"role", enrollment->gateway.role}};
    // The heartbeat time is simply the moment of the answer.
    answer["last_heartbeat_at"] = iso8601(now);
    if (ready) {
      // Once ready, the applied version is the same expected version read above.
      answer["applied_bundle_version"] = version;
      answer["applied_at"] = iso8601(enrollment->ready_at);
    } else {
      answer["reason"] = "provisioning";
    }
  }
  send_json(res, 200, answer);
}

void ProvisioningRoutes::switch_transport(const Caller& caller, const httplib::Request& req,
                                          httplib::Response& res) {
  auto body = parse_object(req.body);
  if (!body) return send_invalid_request(res, body.error());
  auto word = required_text(*body, "transport");
  if (!word) return send_invalid_request(res, word.error());
  const auto transport = parse_transport(*word);
  // Only the two exact words parse; anything else gets a 400 with invalid_transport.
  if (!transport) return send_error(res, 400, "invalid_transport", "transport must be \"reality\" or \"direct\"");

  // Works without an enrollment too; the choice is stored for a later enrol.
  const TransportChange change = provisioning_.switch_transport(caller.session.device_id, *transport, Clock::now());
  send_json(res, 200,
            Json{{"changed", change.changed},
                 {"transport_mode", transport_word(change.transport)},
                 {"gateway", {{"id", change.gateway.id}, {"name", change.gateway.name}, {"role", change.gateway.role}}}});
}

}  // namespace qor::dev_backend
