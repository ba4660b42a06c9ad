// Sign-in with an access code and everything the signed-in client does after it.
#include <gtest/gtest.h>

#include <thread>

#include "backend_process.h"

namespace qor::dev_backend::testing {
namespace {

// Seed keys in each state the redeem endpoint tells apart: two usable plans, one bound to the
// device whose fingerprint is 64 'f's, one with negative valid_days that is answered as expired,
// and one revoked.
const Json kKeysInEveryState = {
    {"keys",
     {{{"code", "QOR-AAAA-BBBB-CCCC"}, {"plan", "monthly"}, {"valid_days", 30}},
      {{"code", "QOR-DDDD-EEEE-FFFF"}, {"plan", "yearly"}, {"valid_days", 365}},
      {{"code", "QOR-GGGG-HHHH-JJJJ"},
       {"bound_device", {{"fingerprint", std::string(64, 'f')}, {"platform", "android"}, {"name", "Pixel"}}}},
      {{"code", "QOR-EXPD-EXPD-EXPD"}, {"valid_days", -1}},
      {{"code", "QOR-RVKD-RVKD-RVKD"}, {"status", "revoked"}}}}};

// Tokens and ids taken from one redeem answer; any missing member becomes an empty string.
struct Session {
  std::string access_token;
  std::string refresh_token;
  std::string key_id;
  std::string device_id;
};

// Redeems on platform windows. A non-200 status is recorded as a non-fatal failure, so callers
// still get whatever fields came back.
Session redeem(httplib::Client& client, const std::string& code, const std::string& device) {
  const auto result = client.Post(
      "/access-keys/redeem", Json{{"code", code}, {"device_fingerprint", device}, {"platform", "windows"}}.dump(),
      "application/json");
  const Json body = json_of(result);
  EXPECT_EQ(result->status, 200) << result->body;
  return {body.value("session_token", ""), body.value("refresh_token", ""), body["access_key"].value("id", ""),
          body["device"].value("id", "")};
}

TEST(AccessFlow, RedeemEnrollReadyAndProfile) {
  // The one-second readiness delay makes the profile not ready right after enrolment and ready
  // after the 1100 ms sleep below.
  BackendProcess backend({.args = {"--readiness-delay", "1"}, .seed = kKeysInEveryState});
  auto client = backend.client();
  const std::string device = fingerprint('a');

  const auto redeemed = client->Post(
      "/access-keys/redeem",
      Json{{"code", "QOR-AAAA-BBBB-CCCC"}, {"device_fingerprint", device}, {"platform", "windows"}}.dump(),
      "application/json");
  const Json answer = json_of(redeemed);
  ASSERT_EQ(redeemed->status, 200);
  for (const char* member : {"session_token", "refresh_token", "access_expires_at"}) {
    EXPECT_TRUE(answer[member].is_string()) << member;
  }
  EXPECT_EQ(answer["access_key"]["plan"], "monthly");
  EXPECT_EQ(answer["access_key"]["status"], "active");
  EXPECT_TRUE(answer["access_key"]["valid_until"].is_string());
  EXPECT_EQ(answer["device"]["fingerprint"], device);
  EXPECT_EQ(answer["device"]["platform"], "windows");
  EXPECT_TRUE(answer["device"]["created_at"].is_string());
  const auto headers = signed_in(answer["session_token"], device);

  // Signing in alone gives no profile: with no enrolled credential the answer is 403 with reason
  // no_active_credential.
  const auto before_enrolment = client->Get("/me/profile", headers);
  EXPECT_EQ(before_enrolment->status, 403);
  EXPECT_EQ(json_of(before_enrolment)["reason"], "no_active_credential");

  const auto enrolled = client->Post("/me/devices/me/enroll", headers, "", "application/json");
  const Json enrolment = json_of(enrolled);
  ASSERT_EQ(enrolled->status, 200);
  EXPECT_EQ(enrolment["credential"]["device_id"], answer["device"]["id"]);
  for (const char* member : {"id", "vless_uuid", "reality_short_id", "valid_until", "issued_at"}) {
    EXPECT_TRUE(enrolment["credential"][member].is_string()) << member;
  }
  for (const char* member : {"id", "name", "role", "public_endpoint", "reality_public_key", "reality_target_sni"}) {
    EXPECT_TRUE(enrolment["gateway"][member].is_string()) << member;
  }
  EXPECT_TRUE(enrolment["gateway"]["listen_port"].is_number_integer());

  // Within the delay the agent is alive but the bundle is not applied yet, and the profile itself
  // answers 503.
  const Json provisioning = json_of(client->Get("/me/profile/ready", headers));
  EXPECT_EQ(provisioning["ready"], false);
  EXPECT_EQ(provisioning["agent_alive"], true);
  EXPECT_EQ(provisioning["gateway"]["name"], enrolment["gateway"]["name"]);
  EXPECT_EQ(client->Get("/me/profile", headers)->status, 503);

  // 100 ms beyond the one-second readiness delay.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const Json ready = json_of(client->Get("/me/profile/ready", headers));
  EXPECT_EQ(ready["ready"], true);
  EXPECT_TRUE(ready["expected_bundle_version"].is_string());
  EXPECT_EQ(ready["applied_bundle_version"], ready["expected_bundle_version"]);

  const auto fetched = client->Get("/me/profile", headers);
  ASSERT_EQ(fetched->status, 200);
  const Json profile = json_of(fetched);
  // The first outbound must carry the gateway and credential values that enrolment returned.
  const Json& vless = profile["outbounds"][0];
  EXPECT_EQ(vless["type"], "vless");
  EXPECT_EQ(vless["server"], enrolment["gateway"]["public_endpoint"]);
  EXPECT_EQ(vless["server_port"], enrolment["gateway"]["listen_port"]);
  EXPECT_EQ(vless["uuid"], enrolment["credential"]["vless_uuid"]);
  EXPECT_EQ(vless["tls"]["server_name"], enrolment["gateway"]["reality_target_sni"]);
  EXPECT_EQ(vless["tls"]["reality"]["public_key"], enrolment["gateway"]["reality_public_key"]);
  EXPECT_EQ(vless["tls"]["reality"]["short_id"], enrolment["credential"]["reality_short_id"]);

  // Redeeming binds the key to the device that redeemed it.
  const Json key = json_of(client->Get("/me/access-key", headers));
  EXPECT_EQ(key["access_key"]["code"], "QOR-AAAA-BBBB-CCCC");
  EXPECT_EQ(key["access_key"]["bound_device_id"], answer["device"]["id"]);
  EXPECT_EQ(key["device"]["platform"], "windows");
}

// Each case checks the status and, where given, the error member or the reason member; the two 410
// cases differ only in reason.
TEST(AccessFlow, RedeemFailuresUseTheStatusesClientsMap) {
  BackendProcess backend({.seed = kKeysInEveryState});
  auto client = backend.client();
  struct Case {
    const char* what;
    Json body;
    int status;
    const char* error;
    const char* reason;
  };
  // Each failing case uses its own fingerprint, and the rate-limit test shows that limiting
  // follows the device.
  const Case cases[] = {
      {"no members", Json::object(), 400, "invalid_request", nullptr},
      {"code not a string", {{"code", 7}, {"device_fingerprint", fingerprint('1')}, {"platform", "windows"}}, 400,
       "invalid_request", nullptr},
      {"lower-case code", {{"code", "QOR-aaaa-BBBB-CCCC"}, {"device_fingerprint", fingerprint('2')}, {"platform", "windows"}},
       422, "invalid_code_format", nullptr},
      {"unknown code", {{"code", "QOR-ZZZZ-ZZZZ-ZZZZ"}, {"device_fingerprint", fingerprint('3')}, {"platform", "windows"}},
       404, "not_found", nullptr},
      {"bound elsewhere", {{"code", "QOR-GGGG-HHHH-JJJJ"}, {"device_fingerprint", fingerprint('4')}, {"platform", "windows"}},
       409, "already_bound", nullptr},
      {"expired", {{"code", "QOR-EXPD-EXPD-EXPD"}, {"device_fingerprint", fingerprint('5')}, {"platform", "windows"}},
       410, nullptr, "expired"},
      {"revoked", {{"code", "QOR-RVKD-RVKD-RVKD"}, {"device_fingerprint", fingerprint('6')}, {"platform", "windows"}},
       410, nullptr, "revoked"},
  };
  for (const Case& c : cases) {
    const auto result = client->Post("/access-keys/redeem", c.body.dump(), "application/json");
    const Json body = json_of(result);
    EXPECT_EQ(result->status, c.status) << c.what;
    if (c.error != nullptr) {
      EXPECT_EQ(body["error"], c.error) << c.what;
    }
    if (c.reason != nullptr) {
      EXPECT_EQ(body["reason"], c.reason) << c.what;
    }
  }
  // The device that holds the key may sign in with it again.
  EXPECT_FALSE(redeem(*client, "QOR-GGGG-HHHH-JJJJ", std::string(64, 'f')).access_token.empty());
}

// Five wrong guesses from one device answer 404, and the sixth answers 429 with a Retry-After of 1
// to 60 seconds.
TEST(AccessFlow, RepeatedWrongCodesAreRateLimitedWithRetryAfter) {
  BackendProcess backend({.seed = kKeysInEveryState});
  auto client = backend.client();
  const Json guess{{"code", "QOR-ZZZZ-ZZZZ-ZZZZ"}, {"device_fingerprint", fingerprint('9')}, {"platform", "windows"}};
  for (int attempt = 0; attempt < 5; ++attempt) {
    EXPECT_EQ(client->Post("/access-keys/redeem", guess.dump(), "application/json")->status, 404);
  }
  const auto limited = client->Post("/access-keys/redeem", guess.dump(), "application/json");
  EXPECT_EQ(limited->status, 429);
  // std::stoi throws if the header is missing or not a number, which fails the test.
  const int retry_after = std::stoi(limited->get_header_value("Retry-After"));
  EXPECT_GT(retry_after, 0);
  EXPECT_LE(retry_after, 60);
  // Another device is not held back by this one's guesses.
  EXPECT_FALSE(redeem(*client, "QOR-AAAA-BBBB-CCCC", fingerprint('8')).access_token.empty());
}

TEST(AccessFlow, ExpiredAccessTokenRefreshRotatesAndReuseRevokesTheFamily) {
  // A one-second access token lifetime lets the test see expiry after a 1100 ms sleep.
  BackendProcess backend({.args = {"--access-token-ttl", "1"}, .seed = kKeysInEveryState});
  auto client = backend.client();
  const std::string device = fingerprint('a');
  const Session first = redeem(*client, "QOR-AAAA-BBBB-CCCC", device);
  EXPECT_EQ(client->Get("/me/access-key", signed_in(first.access_token, device))->status, 200);

  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const auto expired = client->Get("/me/access-key", signed_in(first.access_token, device));
  EXPECT_EQ(expired->status, 401);
  EXPECT_EQ(json_of(expired)["code"], "token_expired");

  // The same body is sent twice below; the second send is the reuse.
  const Json refresh_body{{"refresh_token", first.refresh_token}, {"device_fingerprint", device}};
  const auto refreshed = client->Post("/auth/refresh", refresh_body.dump(), "application/json");
  const Json rotated = json_of(refreshed);
  ASSERT_EQ(refreshed->status, 200);
  EXPECT_NE(rotated["refresh_token"], first.refresh_token);
  EXPECT_EQ(rotated["current_access_key_id"], first.key_id);
  // A family opened by code has no telegram_user_id, so the member is left out.
  EXPECT_FALSE(rotated.contains("telegram_user_id"));
  const auto second_headers = signed_in(rotated["access_token"], device);
  EXPECT_EQ(client->Get("/me/access-key", second_headers)->status, 200);

  // The old refresh token again: someone else has it, so the whole family goes.
  const auto reused = client->Post("/auth/refresh", refresh_body.dump(), "application/json");
  EXPECT_EQ(reused->status, 401);
  EXPECT_EQ(json_of(reused)["code"], "family_revoked");
  // Revocation also covers the access token issued by the rotation.
  const auto after = client->Get("/me/access-key", second_headers);
  EXPECT_EQ(after->status, 401);
  EXPECT_EQ(json_of(after)["code"], "family_revoked");
  // Even the newest refresh token of the family is refused.
  const Json newest{{"refresh_token", rotated["refresh_token"]}, {"device_fingerprint", device}};
  EXPECT_EQ(json_of(client->Post("/auth/refresh", newest.dump(), "application/json"))["code"], "family_revoked");
}

// Both codes are redeemed on one device, so their keys are listed under one account, with the
// later key current.
TEST(AccessFlow, KeysSwitchTransportSessionsAndLogout) {
  BackendProcess backend({.seed = kKeysInEveryState});
  auto client = backend.client();
  const std::string device = fingerprint('a');
  const Session monthly = redeem(*client, "QOR-AAAA-BBBB-CCCC", device);
  // A second code typed on the same machine joins the same account.
  const Session yearly = redeem(*client, "QOR-DDDD-EEEE-FFFF", device);
  const auto headers = signed_in(yearly.access_token, device);

  const Json keys = json_of(client->Get("/me/keys", headers));
  ASSERT_EQ(keys["items"].size(), 2U);
  // Keys are listed oldest first, and the monthly key is not the current key of the yearly
  // session; fingerprint_prefix is the first 8 characters.
  const Json& listed_monthly = keys["items"][0];
  EXPECT_EQ(listed_monthly["access_key_id"], monthly.key_id);
  EXPECT_EQ(listed_monthly["is_current"], false);
  EXPECT_EQ(listed_monthly["code"], "QOR-AAAA-BBBB-CCCC");
  EXPECT_EQ(listed_monthly["link_kind"], "manual_add");
  EXPECT_EQ(listed_monthly["bound_device"]["is_current_device"], true);
  EXPECT_EQ(listed_monthly["bound_device"]["fingerprint_prefix"], device.substr(0, 8));
  EXPECT_EQ(keys["items"][1]["is_current"], true);
  // The same token sent with another fingerprint reports the bound device as not the current one.
  const Json seen_elsewhere = json_of(client->Get("/me/keys", signed_in(yearly.access_token, fingerprint('b'))));
  EXPECT_EQ(seen_elsewhere["items"][0]["bound_device"]["is_current_device"], false);

  // switch-key answers with a new access token for the same device; an unknown key id gives 404.
  const auto switched = client->Post("/me/session/switch-key", headers,
                                     Json{{"access_key_id", monthly.key_id}}.dump(), "application/json");
  const Json switch_answer = json_of(switched);
  ASSERT_EQ(switched->status, 200);
  EXPECT_EQ(switch_answer["current_access_key_id"], monthly.key_id);
  EXPECT_EQ(switch_answer["device_id"], yearly.device_id);
  EXPECT_TRUE(switch_answer["access_expires_at"].is_string());
  const auto switched_headers = signed_in(switch_answer["access_token"], device);
  EXPECT_EQ(json_of(client->Get("/me/access-key", switched_headers))["access_key"]["id"], monthly.key_id);
  EXPECT_EQ(client->Post("/me/session/switch-key", headers, Json{{"access_key_id", "key_nope"}}.dump(),
                         "application/json")
                ->status,
            404);

  // Moving to direct reports changed the first time and not the second, and an unknown transport
  // is answered 400.
  const auto to_direct = [&] {
    return json_of(client->Post("/me/session/switch-transport", headers, Json{{"transport", "direct"}}.dump(),
                                "application/json"));
  };
  const Json first_switch = to_direct();
  EXPECT_EQ(first_switch["changed"], true);
  EXPECT_EQ(first_switch["transport_mode"], "direct");
  EXPECT_TRUE(first_switch["gateway"]["name"].is_string());
  EXPECT_EQ(first_switch["gateway"]["role"], "direct");
  EXPECT_EQ(to_direct()["changed"], false);
  EXPECT_EQ(client->Post("/me/session/switch-transport", headers, Json{{"transport", "pigeon"}}.dump(),
                         "application/json")
                ->status,
            400);

  // Two redeems on one device still give one session row.
  const Json sessions = json_of(client->Get("/me/sessions", headers));
  ASSERT_EQ(sessions["items"].size(), 1U) << "one row per device";
  EXPECT_EQ(sessions["items"][0]["platform"], "windows");
  EXPECT_EQ(sessions["items"][0]["status"], "active");
  EXPECT_TRUE(sessions["items"][0]["created_at"].is_string());

  // After logout the old access token is refused as family_revoked, not as expired or unknown.
  EXPECT_EQ(client->Post("/me/logout", headers, "", "application/json")->status, 200);
  const auto after_logout = client->Get("/me/keys", headers);
  EXPECT_EQ(after_logout->status, 401);
  EXPECT_EQ(json_of(after_logout)["code"], "family_revoked");
}

// A missing token, a forged access token and a forged refresh token each get their own error code.
TEST(AccessFlow, BadTokensAndBodiesGetJsonErrors) {
  BackendProcess backend({.seed = kKeysInEveryState});
  auto client = backend.client();
  EXPECT_EQ(json_of(client->Get("/me/keys"))["code"], "missing_token");
  EXPECT_EQ(json_of(client->Get("/me/keys", signed_in("forged", fingerprint('a'))))["code"], "invalid_token");
  EXPECT_EQ(json_of(client->Post("/auth/refresh", R"({"refresh_token": "forged"})", "application/json"))["code"],
            "invalid_refresh_token");

  const Session session = redeem(*client, "QOR-AAAA-BBBB-CCCC", fingerprint('a'));
  const auto headers = signed_in(session.access_token, fingerprint('a'));
  struct Case {
    const char* path;
    const char* body;
  };
  // Each body is malformed in a different way: empty, not an object, wrong member type, invalid
  // JSON, missing member, or an unknown poll token shape. Every one must answer 400 with a string
  // error.
  for (const Case c : {Case{"/me/session/switch-key", ""}, Case{"/me/session/switch-key", "[1, 2]"},
                       Case{"/me/session/switch-key", R"({"access_key_id": 5})"},
                       Case{"/me/session/switch-transport", "{not json"}, Case{"/auth/refresh", "{}"},
                       Case{"/telegram/auth/poll", R"({"token": "x"})"}}) {
    const auto result = client->Post(c.path, headers, c.body, "application/json");
    EXPECT_EQ(result->status, 400) << c.path << " " << c.body;
    EXPECT_TRUE(json_of(result)["error"].is_string()) << c.path << " " << c.body;
  }
  // Query values that are not numbers are rejected as invalid_request.
  EXPECT_EQ(json_of(client->Get("/me/profile/ready?since=x&wait=soon", headers))["error"], "invalid_request");
}

}  // namespace
}  // namespace qor::dev_backend::testing
