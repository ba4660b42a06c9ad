/*
 * Turns account-API JSON answers into the result structs through JsonReader. Each public function
 * builds a reader labelled with the answer's name and reads required and optional members in turn.
 * Nested objects go to a child reader or to a helper, and the function ends with reader.finish,
 * whose value it returns. Members the client does not keep are still read and their values
 * dropped, only so that their type is checked.
 */
#include "core/api/me_api_parser.h"

#include "core/api/json_reader.h"

namespace qor::client::me_api_parser {

namespace {

// Reads a key's bound device. device_id and fingerprint_prefix are checked as strings and dropped,
// and a missing is_current_device counts as not current.
MeKeyBoundDevice boundDevice(JsonReader reader) {
  reader.string("device_id");
  MeKeyBoundDevice device{.platform = reader.string("platform"), .name = reader.optionalString("name")};
  reader.string("fingerprint_prefix");
  device.lastSeenAt = reader.optionalTimestamp("last_seen_at");
  device.isCurrentDevice = reader.optionalBoolean("is_current_device").value_or(false);
  return device;
}

MeKeyActivator activator(JsonReader reader) {
  return MeKeyActivator{.telegramUserId = reader.string("telegram_user_id"),
                        .username = reader.optionalString("username"),
                        .firstName = reader.optionalString("first_name")};
}

// Reads one item of the keys list. The nested bound_device and activator objects are parsed only
// when present, so an absent bound_device leaves the optional empty, which isSwitchable treats as
// unbound.
MeKey key(JsonReader reader) {
  MeKey key;
  key.accessKeyId = reader.string("access_key_id");
  key.isCurrent = reader.optionalBoolean("is_current").value_or(false);
  key.plan = reader.string("plan");
  key.status = reader.string("status");
  key.validUntil = reader.timestamp("valid_until");
  reader.optionalString("bound_device_id");
  if (auto device = reader.optionalObject("bound_device")) key.boundDevice = boundDevice(std::move(*device));
  key.linkKind = reader.optionalString("link_kind");
  reader.optionalTimestamp("linked_at");
  reader.optionalString("visibility_source");
  if (auto who = reader.optionalObject("activator")) key.activator = activator(std::move(*who));
  key.code = reader.optionalString("code");
  return key;
}

// Reads one session item. id, status and created_at are required but not kept.
UserSession userSession(JsonReader reader) {
  reader.string("id");
  UserSession session{.platform = reader.string("platform"), .name = reader.optionalString("name")};
  reader.string("status");
  session.lastSeenAt = reader.optionalTimestamp("last_seen_at");
  reader.timestamp("created_at");
  return session;
}

}  // namespace

// The kept values come from the nested "access_key" object, read through its own reader, which
// also checks id and bound_device_id. The optional top-level "device" object is only type-checked
// for its platform.
ParseResult<MeAccessKey> accessKey(const nlohmann::json& body) {
  JsonReader reader(body, QStringLiteral("access-key answer"));
  JsonReader key = reader.object("access_key");
  key.string("id");
  MeAccessKey result{.code = key.optionalString("code"), .plan = key.string("plan"), .status = key.string("status")};
  result.validUntil = key.timestamp("valid_until");
  key.optionalString("bound_device_id");
  result.purchasedByTelegramId = key.optionalString("purchased_by_telegram_id");
  if (auto device = reader.optionalObject("device")) device->optionalString("platform");
  return reader.finish(std::move(result));
}

ParseResult<std::vector<MeKey>> keys(const nlohmann::json& body) {
  JsonReader reader(body, QStringLiteral("keys answer"));
  std::vector<MeKey> result;
  // Each element of items becomes one MeKey, in the order the server sent them.
  for (auto& element : reader.optionalObjectArray("items")) result.push_back(key(std::move(element)));
  return reader.finish(std::move(result));
}

ParseResult<ProfileReady> profileReady(const nlohmann::json& body) {
  JsonReader reader(body, QStringLiteral("readiness answer"));
  // ready is the only required member. Absent versions, liveness and gateway fall back to empty
  // text and false.
  ProfileReady result{.ready = reader.boolean("ready")};
  reader.optionalString("reason");
  result.expectedBundleVersion = reader.optionalString("expected_bundle_version").value_or(QString());
  reader.optionalString("applied_bundle_version");
  reader.optionalTimestamp("applied_at");
  result.agentAlive = reader.optionalBoolean("agent_alive").value_or(false);
  reader.optionalTimestamp("last_heartbeat_at");
  if (auto gateway = reader.optionalObject("gateway")) {
    result.gatewayName = gateway->optionalString("name").value_or(QString());
    result.gatewayRole = gateway->optionalString("role").value_or(QString());
  }
  return reader.finish(std::move(result));
}

ParseResult<EnrollResponse> enroll(const nlohmann::json& body) {
  JsonReader reader(body, QStringLiteral("enrol answer"));
  // Of the credential and gateway objects, only device_id and the gateway id are kept. Every other
  // member read here must still be present with the right type.
  JsonReader credential = reader.object("credential");
  credential.string("id");
  EnrollResponse result;
  result.credential.deviceId = credential.string("device_id");
  credential.string("vless_uuid");
  credential.string("reality_short_id");
  credential.timestamp("valid_until");
  credential.timestamp("issued_at");
  JsonReader gateway = reader.object("gateway");
  result.gateway.id = gateway.string("id");
  gateway.string("name");
  gateway.string("role");
  gateway.string("public_endpoint");
  gateway.integer("listen_port");
  gateway.string("reality_public_key");
  gateway.string("reality_target_sni");
  return reader.finish(std::move(result));
}

ParseResult<SwitchKeyResult> switchKey(const nlohmann::json& body) {
  JsonReader reader(body, QStringLiteral("switch-key answer"));
  // Only the new access token and the current key id are kept. The expiry and device id are
  // required but dropped.
  SwitchKeyResult result{.accessToken = reader.string("access_token")};
  reader.timestamp("access_expires_at");
  reader.string("device_id");
  result.currentAccessKeyId = reader.string("current_access_key_id");
  return reader.finish(std::move(result));
}

ParseResult<SwitchTransportResult> switchTransport(const nlohmann::json& body) {
  JsonReader reader(body, QStringLiteral("switch-transport answer"));
  // Only a JSON true counts; the member is not type-checked beyond that.
  SwitchTransportResult result{.changed = body.is_object() && body.value("changed", nlohmann::json()) == true};
  reader.optionalString("transport_mode");
  if (auto gateway = reader.optionalObject("gateway")) {
    gateway->optionalString("id");
    result.gatewayName = gateway->optionalString("name").value_or(QString());
    result.gatewayRole = gateway->optionalString("role").value_or(QString());
  }
  return reader.finish(std::move(result));
}

ParseResult<std::vector<UserSession>> sessions(const nlohmann::json& body) {
  JsonReader reader(body, QStringLiteral("sessions answer"));
  std::vector<UserSession> result;
  for (auto& element : reader.optionalObjectArray("items")) result.push_back(userSession(std::move(element)));
  return reader.finish(std::move(result));
}

// The body is taken as ordered_json and handed whole to DeviceProfile. Only its being an object is
// checked here, not its members.
ParseResult<DeviceProfile> profile(const nlohmann::ordered_json& body) {
  if (!body.is_object()) return std::unexpected(ParseFailure{QStringLiteral("profile is not a JSON object")});
  return DeviceProfile(body);
}

}  // namespace qor::client::me_api_parser
