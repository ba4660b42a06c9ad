// Sign-in through the Telegram bot, with the admin API standing in for the bot.
#include <gtest/gtest.h>

#include "backend_process.h"
#include "time_text.h"

namespace qor::dev_backend::testing {
namespace {

// A second device's fingerprint, distinct from the fixture's fingerprint('c').
const std::string kOtherPhone(64, 'e');

// User 700 owns both keys, linked once by a string id and once by a number. The second key is
// bound to kOtherPhone; user 701 has no key, and 702 is marked to be refused without one.
const Json kTelegramUsersAndKeys = {
    {"telegram_users",
     {{{"id", "700"}, {"username", "anna"}, {"first_name", "Anna"}},
      {{"id", "701"}, {"first_name", "Keyless"}},
      {{"id", "702"}, {"first_name", "Strict"}, {"refuse_without_key", true}}}},
    {"keys",
     {{{"code", "QOR-TGAA-AAAA-AAAA"}, {"telegram_user_id", "700"}},
      {{"code", "QOR-TGBB-BBBB-BBBB"},
       {"telegram_user_id", 700},
       {"bound_device", {{"fingerprint", kOtherPhone}, {"platform", "android"}, {"name", "Pixel"}}}}}}};

// Each test gets a fresh seeded server. Members initialise in declaration order, so backend_ must
// stay above client_, which is built from it.
class TelegramFlow : public ::testing::Test {
 protected:
  Json start() {
    const auto started = client_->Post("/telegram/auth/start", "", "application/json");
    EXPECT_EQ(started->status, 200);
    return json_of(started);
  }
  // Every poll sends the fixture's own device fingerprint, which the session is then tied to.
  httplib::Result poll(const std::string& token) {
    return client_->Post("/telegram/auth/poll", Json{{"token", token}, {"device_fingerprint", device_}}.dump(),
                         "application/json");
  }
  httplib::Result admin(const std::string& path, const Json& body) {
    return client_->Post("/__admin" + path, body.dump(), "application/json");
  }

  BackendProcess backend_{{.seed = kTelegramUsersAndKeys}};
  std::unique_ptr<httplib::Client> client_ = backend_.client();
  std::string device_ = fingerprint('c');
};

TEST_F(TelegramFlow, StartPollConfirmTokensThenConsumed) {
  const Json login = start();
  // The answer carries the same value as long_token and token, a six-character short code, and a
  // QR payload containing the token; expires_at lies about 600 seconds ahead.
  const std::string token = login["long_token"];
  EXPECT_EQ(login["token"], token);
  EXPECT_EQ(login["short_code"].get<std::string>().size(), 6U);
  EXPECT_NE(login["qr_payload"].get<std::string>().find(token), std::string::npos);
  const auto expires = parse_iso8601(login["expires_at"].get<std::string>());
  ASSERT_TRUE(expires);
  EXPECT_NEAR(std::chrono::duration<double>(*expires - Clock::now()).count(), 600, 5);

  // Polling an open login before confirmation, and polling an unknown token, give different
  // errors.
  EXPECT_EQ(json_of(poll(token))["error"], "session_not_claimed");
  EXPECT_EQ(json_of(poll("no-such-login"))["error"], "session_not_found");

  // Confirmation here goes by short code with a numeric user id; the other tests use the long
  // token and a string id.
  const auto confirmed = admin("/telegram/confirm", {{"short_code", login["short_code"]}, {"telegram_user_id", 700}});
  EXPECT_EQ(confirmed->status, 200) << confirmed->body;

  const auto granted = poll(token);
  const Json session = json_of(granted);
  ASSERT_EQ(granted->status, 200) << granted->body;
  for (const char* member :
       {"access_token", "refresh_token", "access_expires_at", "refresh_expires_at", "device_id"}) {
    EXPECT_TRUE(session[member].is_string()) << member;
  }
  EXPECT_EQ(session["telegram"]["telegram_user_id"], "700");
  EXPECT_EQ(session["telegram"]["username"], "anna");
  EXPECT_TRUE(session["current_access_key_id"].is_string());
  // A granted login is single use: a further poll reports it consumed.
  EXPECT_EQ(json_of(poll(token))["error"], "session_already_consumed");

  // The free key became current; the one held by the phone stays there.
  const auto headers = signed_in(session["access_token"], device_);
  // The unbound key comes first and became current as auto_purchase. The key bound to the phone is
  // listed but cannot be switched to from this device.
  const Json keys = json_of(client_->Get("/me/keys", headers));
  ASSERT_EQ(keys["items"].size(), 2U);
  EXPECT_EQ(keys["items"][0]["access_key_id"], session["current_access_key_id"]);
  EXPECT_EQ(keys["items"][0]["link_kind"], "auto_purchase");
  const Json& phone_key = keys["items"][1];
  EXPECT_EQ(phone_key["bound_device"]["is_current_device"], false);
  EXPECT_EQ(phone_key["bound_device"]["name"], "Pixel");
  const auto refused = client_->Post("/me/session/switch-key", headers,
                                     Json{{"access_key_id", phone_key["access_key_id"]}}.dump(), "application/json");
  EXPECT_EQ(refused->status, 403);
  EXPECT_EQ(json_of(refused)["reason"], "bound_to_other_device");

  const Json refreshed = json_of(client_->Post(
      "/auth/refresh", Json{{"refresh_token", session["refresh_token"]}, {"device_fingerprint", device_}}.dump(),
      "application/json"));
  EXPECT_EQ(refreshed["telegram_user_id"], "700");
}

TEST_F(TelegramFlow, ExpiredLoginCanNeitherBePolledNorConfirmed) {
  const Json login = start();
  // After expiry, polling gives 400 session_expired and confirming gives 410.
  EXPECT_EQ(admin("/telegram/expire", {{"token", login["long_token"]}})->status, 200);
  const auto polled = poll(login["long_token"]);
  EXPECT_EQ(polled->status, 400);
  EXPECT_EQ(json_of(polled)["error"], "session_expired");
  EXPECT_EQ(admin("/telegram/confirm", {{"token", login["long_token"]}, {"telegram_user_id", "700"}})->status, 410);
}

TEST_F(TelegramFlow, AccountsWithoutAKey) {
  // An account without a key signs in all the same; the "/me" answers say it has no key.
  const Json keyless_login = start();
  admin("/telegram/confirm", {{"token", keyless_login["long_token"]}, {"telegram_user_id", "701"}});
  const Json session = json_of(poll(keyless_login["long_token"]));
  // A keyless account gets a session without current_access_key_id. The key-dependent /me paths
  // answer 403 no_current_access_key, and the key list is empty.
  EXPECT_FALSE(session.contains("current_access_key_id"));
  const auto headers = signed_in(session["access_token"], device_);
  for (const char* path : {"/me/access-key", "/me/profile", "/me/profile/ready"}) {
    const auto answer = client_->Get(path, headers);
    EXPECT_EQ(answer->status, 403) << path;
    EXPECT_EQ(json_of(answer)["reason"], "no_current_access_key") << path;
  }
  EXPECT_EQ(json_of(client_->Get("/me/keys", headers))["items"], Json::array());

  // A user marked so is refused instead.
  const Json strict_login = start();
  admin("/telegram/confirm", {{"token", strict_login["long_token"]}, {"telegram_user_id", "702"}});
  // User 702 is refused only at poll time, with 400 no_active_key, after the confirmation has been
  // accepted.
  const auto refused = poll(strict_login["long_token"]);
  EXPECT_EQ(refused->status, 400);
  EXPECT_EQ(json_of(refused)["error"], "no_active_key");
}

}  // namespace
}  // namespace qor::dev_backend::testing
