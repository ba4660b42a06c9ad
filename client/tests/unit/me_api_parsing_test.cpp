/*
 * Tests the response parsing and error mapping of the API clients. HTTP failures are mapped to the
 * error kinds of MeApiError, RedeemError and TgAuthError, and each mapping reads the failure kind,
 * the status, a JSON body and, for redeem, the Retry-After header. The me_api_parser functions and
 * the static parsers of AccessApiClient and TelegramAuthApi take a parsed JSON body and return
 * either a value or an error. Each test checks required members, types and default values.
 * failureWith builds the HTTP failures that all of the mapping tables share.
 */
#include <QTimeZone>
#include <gtest/gtest.h>

#include "qt_print.h"

#include "core/api/access_api_client.h"
#include "core/api/me_api_error.h"
#include "core/api/me_api_parser.h"
#include "core/api/redeem_error.h"
#include "core/api/telegram_auth_api.h"
#include "core/api/tg_auth_error.h"

namespace qor::client {
namespace {

using nlohmann::json;

// Builds a failure with an empty request and a response; it is badResponse by default, and the
// kind and headers can be overridden so the same helper serves the timeout and Retry-After rows.
HttpFailure failureWith(int status, const char* body, HttpFailureKind kind = HttpFailureKind::badResponse,
                        QList<QPair<QByteArray, QByteArray>> headers = {}) {
  return HttpFailure{.kind = kind,
                     .request = HttpRequest{},
                     .response = HttpResponse{.status = status, .headers = std::move(headers), .body = body}};
}

// 400 gives badRequest and 401 unauthorized. 403 is forbidden and carries "reason" in preference
// to "error", falling back to "forbidden" when the body is not JSON or the value is not a string.
// 410 is gone, with the reason defaulting to "expired". 503 is serviceUnavailable, and the other
// statuses shown, 404 included, become server without a reason.
TEST(MeApiErrorMapping, StatusAndBodyGiveTheKind) {
  struct Case {
    int status;
    const char* body;
    MeApiError expected;
  };
  const Case cases[] = {
      {400, R"({"error": "invalid_request"})", {MeApiErrorKind::badRequest, {}}},
      {401, R"({"code": "token_expired"})", {MeApiErrorKind::unauthorized, {}}},
      {403, R"({"error": "no_assignment"})", {MeApiErrorKind::forbidden, QStringLiteral("no_assignment")}},
      {403, R"({"error": "x", "reason": "no_current_access_key"})",
       {MeApiErrorKind::forbidden, QStringLiteral("no_current_access_key")}},
      {403, "plain text", {MeApiErrorKind::forbidden, QStringLiteral("forbidden")}},
      {403, R"({"reason": 7})", {MeApiErrorKind::forbidden, QStringLiteral("forbidden")}},
      {410, R"({})", {MeApiErrorKind::gone, QStringLiteral("expired")}},
      {410, R"({"reason": "revoked"})", {MeApiErrorKind::gone, QStringLiteral("revoked")}},
      {410, "[]", {MeApiErrorKind::gone, QStringLiteral("expired")}},
      {503, R"({"reason": "provisioning"})", {MeApiErrorKind::serviceUnavailable, {}}},
      {500, "", {MeApiErrorKind::server, {}}},
      {502, "", {MeApiErrorKind::server, {}}},
      {404, R"({"error": "not_found"})", {MeApiErrorKind::server, {}}},
  };
  for (const auto& c : cases) {
    // Status and body are streamed so the failing row can be found.
    EXPECT_EQ(MeApiError::fromHttpFailure(failureWith(c.status, c.body)), c.expected) << c.status << " " << c.body;
  }
}

// Timeouts and connection errors map to network even when a response exists, as the receiveTimeout
// with a 410 shows; badCertificate, cancel and unknown map to server.
TEST(MeApiErrorMapping, ConnectivityWinsOverAnyResponse) {
  EXPECT_EQ(MeApiError::fromHttpFailure(failureWith(410, "{}", HttpFailureKind::receiveTimeout)).kind,
            MeApiErrorKind::network);
  for (const auto kind : {HttpFailureKind::connectionTimeout, HttpFailureKind::sendTimeout,
                          HttpFailureKind::connectionError}) {
    EXPECT_EQ(MeApiError::fromHttpFailure(HttpFailure{.kind = kind}).kind, MeApiErrorKind::network);
  }
  for (const auto kind : {HttpFailureKind::badCertificate, HttpFailureKind::cancel, HttpFailureKind::unknown}) {
    EXPECT_EQ(MeApiError::fromHttpFailure(HttpFailure{.kind = kind}).kind, MeApiErrorKind::server);
  }
  EXPECT_EQ((MeApiError{MeApiErrorKind::serviceUnavailable, {}}.name()), QStringLiteral("MeServiceUnavailableError"));
}

// A missing or null items member gives an empty list, while an item that is not an object fails
// the whole parse. A key is switchable when it is active and either unbound or bound to the
// current device; binding to another device or a status other than active makes it not switchable.
TEST(MeApiParsing, KeyListAndItsRules) {
  EXPECT_TRUE(me_api_parser::keys(json::object())->empty());
  EXPECT_TRUE(me_api_parser::keys(json{{"items", nullptr}})->empty());
  EXPECT_FALSE(me_api_parser::keys(json{{"items", json::array({1})}}));

  const json key = {{"access_key_id", "k1"}, {"plan", "monthly"}, {"status", "active"},
                    {"valid_until", "2030-01-01T00:00:00Z"}};
  const auto withDevice = [&](json device) {
    json k = key;
    k["bound_device"] = device;
    return me_api_parser::keys(json{{"items", json::array({k})}});
  };
  const json device = {{"device_id", "d"}, {"platform", "android"}, {"fingerprint_prefix", "ab12"}};

  const auto unbound = me_api_parser::keys(json{{"items", json::array({key})}});
  ASSERT_TRUE(unbound);
  EXPECT_FALSE(unbound->front().isCurrent);
  EXPECT_TRUE(unbound->front().isSwitchable());
  EXPECT_FALSE(withDevice(device)->front().isSwitchable());
  json current = device;
  current["is_current_device"] = true;
  EXPECT_TRUE(withDevice(current)->front().isSwitchable());

  json inactive = key;
  inactive["status"] = "expired";
  EXPECT_FALSE(me_api_parser::keys(json{{"items", json::array({inactive})}})->front().isSwitchable());

  // Members that are not kept are still type-checked.
  json badLinkedAt = key;
  // linked_at must parse as a date, and a bound device needs its fingerprint_prefix, so either
  // fault rejects the list.
  badLinkedAt["linked_at"] = "last tuesday";
  EXPECT_FALSE(me_api_parser::keys(json{{"items", json::array({badLinkedAt})}}));
  json deviceWithoutPrefix = device;
  deviceWithoutPrefix.erase("fingerprint_prefix");
  EXPECT_FALSE(withDevice(deviceWithoutPrefix));
}

// id, plan, status and valid_until are required and must be strings; a null code gives an empty
// optional, and valid_until is read as UTC. A malformed top-level device member fails the whole
// parse.
TEST(MeApiParsing, AccessKeyRequiredOptionalAndWrongTypes) {
  json body = {{"access_key", {{"id", "k"}, {"plan", "trial"}, {"status", "active"},
                               {"valid_until", "2030-01-01T00:00:00Z"}, {"code", nullptr}}}};
  const auto key = me_api_parser::accessKey(body);
  // The parser's error message is streamed if the valid body is refused.
  ASSERT_TRUE(key) << key.error().message.toStdString();
  EXPECT_EQ(key->plan, QStringLiteral("trial"));
  EXPECT_FALSE(key->code);
  EXPECT_EQ(key->validUntil, QDateTime(QDate(2030, 1, 1), QTime(0, 0), QTimeZone::utc()));

  json missingPlan = body;
  missingPlan["access_key"].erase("plan");
  EXPECT_FALSE(me_api_parser::accessKey(missingPlan));
  json numericId = body;
  numericId["access_key"]["id"] = 5;
  EXPECT_FALSE(me_api_parser::accessKey(numericId));
  json badDevice = body;
  badDevice["device"] = {{"platform", 1}};
  EXPECT_FALSE(me_api_parser::accessKey(badDevice));
}

// Only ready is required: expectedBundleVersion defaults to empty and agentAlive to false, and a
// string for ready fails. For switchTransport, a changed value that is missing or is the string
// "true" parses as not changed, and the gateway name is read from the nested gateway object.
TEST(MeApiParsing, ReadinessAndTransportDefaults) {
  const auto ready = me_api_parser::profileReady(json{{"ready", true}});
  ASSERT_TRUE(ready);
  EXPECT_TRUE(ready->ready);
  EXPECT_EQ(ready->expectedBundleVersion, QString());
  EXPECT_FALSE(ready->agentAlive);
  EXPECT_FALSE(me_api_parser::profileReady(json{{"ready", "yes"}}));

  EXPECT_FALSE(me_api_parser::switchTransport(json{{"changed", "true"}})->changed);
  EXPECT_FALSE(me_api_parser::switchTransport(json::object())->changed);
  const auto moved = me_api_parser::switchTransport(json{{"changed", true}, {"gateway", {{"name", "Frankfurt-1"}}}});
  EXPECT_TRUE(moved->changed);
  EXPECT_EQ(moved->gatewayName, QStringLiteral("Frankfurt-1"));
}

// The enrolled result keeps both the credential and the gateway; listen_port must be a JSON
// number, so the string "443" fails.
TEST(MeApiParsing, EnrolKeepsTheCredentialDeviceAndGateway) {
  json body = {{"credential", {{"id", "c"}, {"device_id", "dev_9"}, {"vless_uuid", "u"}, {"reality_short_id", "s"},
                               {"valid_until", "2030-01-01T00:00:00Z"}, {"issued_at", "2026-01-01T00:00:00Z"}}},
               {"gateway", {{"id", "gw_1"}, {"name", "Amsterdam-1"}, {"role", "primary"},
                            {"public_endpoint", "203.0.113.1"}, {"listen_port", 443},
                            {"reality_public_key", "k"}, {"reality_target_sni", "sni"}}}};
  const auto enrolled = me_api_parser::enroll(body);
  ASSERT_TRUE(enrolled);
  EXPECT_EQ(enrolled->credential.deviceId, QStringLiteral("dev_9"));
  EXPECT_EQ(enrolled->gateway.id, QStringLiteral("gw_1"));
  body["gateway"]["listen_port"] = "443";
  EXPECT_FALSE(me_api_parser::enroll(body));
}

// 422 and 400 give format, 404 notFound and 409 alreadyBound. 410 is gone, and its reason is
// matched case-sensitively, so "REVOKED" falls back to expired. 429 is rateLimited, and a
// Retry-After of "30" is kept while an HTTP-date Retry-After is not. For 5xx, a known error code
// in the body wins over the status, so 500 with already_bound gives alreadyBound and a non-JSON
// 500 gives server. A receiveTimeout gives timeout whatever the status.
TEST(RedeemErrorMapping, StatusBodyAndHeaders) {
  struct Case {
    HttpFailure failure;
    RedeemError expected;
  };
  const Case cases[] = {
      {failureWith(422, R"({"error": "invalid_code_format"})"), {RedeemErrorKind::format}},
      {failureWith(400, "{}"), {RedeemErrorKind::format}},
      {failureWith(404, "{}"), {RedeemErrorKind::notFound}},
      {failureWith(409, "{}"), {RedeemErrorKind::alreadyBound}},
      {failureWith(410, R"({"reason": "revoked"})"), {RedeemErrorKind::gone, RedeemGoneReason::revoked}},
      {failureWith(410, R"({"reason": "REVOKED"})"), {RedeemErrorKind::gone, RedeemGoneReason::expired}},
      {failureWith(429, "{}", HttpFailureKind::badResponse, {{"Retry-After", "30"}}),
       {RedeemErrorKind::rateLimited, RedeemGoneReason::expired, 30}},
      {failureWith(429, "{}", HttpFailureKind::badResponse, {{"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT"}}),
       {RedeemErrorKind::rateLimited}},
      {failureWith(429, "{}"), {RedeemErrorKind::rateLimited}},
      {failureWith(500, R"({"error": "already_bound"})"), {RedeemErrorKind::alreadyBound}},
      {failureWith(502, R"({"error": "not_found"})"), {RedeemErrorKind::notFound}},
      {failureWith(500, "oops"), {RedeemErrorKind::server}},
      {failureWith(404, "{}", HttpFailureKind::receiveTimeout), {RedeemErrorKind::timeout}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedeemError::fromHttpFailure(c.failure), c.expected)
        << c.failure.response->status << " " << c.failure.response->body.toStdString();
  }
}

// A numeric purchased_by_telegram_id of 42 is kept as the text "42", an absent refresh token
// leaves an empty optional, and created_at is required in the device.
TEST(RedeemParsing, BuyerIdIsKeptAsTextEvenWhenANumber) {
  json body = {{"session_token", "t"},
               {"access_key", {{"id", "k"}, {"plan", "monthly"}, {"valid_until", "2030-01-01T00:00:00Z"},
                               {"status", "active"}, {"purchased_by_telegram_id", 42}}},
               {"device", {{"id", "d"}, {"fingerprint", "f"}, {"platform", "windows"},
                           {"created_at", "2026-01-01T00:00:00Z"}}}};
  const auto parsed = AccessApiClient::parseRedeemResponse(body);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->accessKey.purchasedByTelegramId, QStringLiteral("42"));
  EXPECT_FALSE(parsed->refreshToken);
  body["device"].erase("created_at");
  EXPECT_FALSE(AccessApiClient::parseRedeemResponse(body));
}

// long_token is preferred, with token used when it is null, and shortCode stays empty when it is
// absent. formattedShortCode leaves a five-character code unchanged and splits longer ones after
// three characters: 123456 gives 123-456 and ABCDEFG gives ABC-DEFG. A poll result needs
// telegram.telegram_user_id, while the current access key id may be missing.
TEST(TelegramAuthParsing, TokensCodesAndErrors) {
  const auto both = TelegramAuthApi::parseLoginSession(
      json{{"long_token", "long"}, {"token", "short"}, {"expires_at", "2030-01-01T00:00:00Z"}});
  ASSERT_TRUE(both);
  EXPECT_EQ(both->token, QStringLiteral("long"));
  EXPECT_EQ(both->shortCode, QString());
  const auto fallback = TelegramAuthApi::parseLoginSession(
      json{{"long_token", nullptr}, {"token", "short"}, {"expires_at", "2030-01-01T00:00:00Z"}});
  EXPECT_EQ(fallback->token, QStringLiteral("short"));

  EXPECT_EQ((TgLoginSession{.shortCode = QStringLiteral("12345")}.formattedShortCode()), QStringLiteral("12345"));
  EXPECT_EQ((TgLoginSession{.shortCode = QStringLiteral("123456")}.formattedShortCode()), QStringLiteral("123-456"));
  EXPECT_EQ((TgLoginSession{.shortCode = QStringLiteral("ABCDEFG")}.formattedShortCode()), QStringLiteral("ABC-DEFG"));

  json poll = {{"access_token", "a"}, {"refresh_token", "r"}, {"access_expires_at", "2030-01-01T00:00:00Z"},
               {"refresh_expires_at", "2030-01-01T00:00:00Z"}, {"device_id", "d"}};
  EXPECT_FALSE(TelegramAuthApi::parsePollResult(poll));  // no Telegram user id
  poll["telegram"] = {{"telegram_user_id", "700"}};
  const auto result = TelegramAuthApi::parsePollResult(poll);
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->currentAccessKeyId);

  struct Case {
    HttpFailure failure;
    TgAuthError expected;
  };
  // Only a 400 with a known error code gives a specific kind; an unknown code, a non-JSON body,
  // the same code under 401, and a 500 all give server, and a connection error gives network.
  const Case cases[] = {
      {failureWith(400, R"({"error": "session_not_claimed"})"), TgAuthError::sessionPending},
      {failureWith(400, R"({"error": "session_not_found"})"), TgAuthError::sessionNotFound},
      {failureWith(400, R"({"error": "session_expired"})"), TgAuthError::sessionExpired},
      {failureWith(400, R"({"error": "session_already_consumed"})"), TgAuthError::sessionAlreadyConsumed},
      {failureWith(400, R"({"error": "no_active_key"})"), TgAuthError::noActiveKey},
      {failureWith(400, R"({"error": "other"})"), TgAuthError::server},
      {failureWith(400, "not json"), TgAuthError::server},
      {failureWith(401, R"({"error": "session_not_claimed"})"), TgAuthError::server},
      {failureWith(500, "{}"), TgAuthError::server},
      {HttpFailure{.kind = HttpFailureKind::connectionError}, TgAuthError::network},
  };
  for (const auto& c : cases) EXPECT_EQ(tgAuthErrorFromHttpFailure(c.failure), c.expected);
}

}  // namespace
}  // namespace qor::client
