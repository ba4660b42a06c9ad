/*
 * Reads a key description from JSON into a KeyDraft. It checks each member's type and fills in
 * defaults: plan "monthly", status "active" and a validity of 30 days from `now`. A bound device
 * and an activator are read by their own helpers only when present and not null. The first failure
 * found ends the read and is returned unchanged.
 */
#include "key_draft.h"

#include <chrono>

#include "access_code.h"

namespace qor::dev_backend {

namespace {

constexpr std::chrono::days kDefaultValidity{30};

// A missing or non-text member keeps required_text's message. A text that does not parse gets the
// time-format message instead.
Result<TimePoint> read_time(const Json& object, std::string_view name) {
  auto text = required_text(object, name);
  if (!text) return fail(std::move(text.error()));
  const auto time = parse_iso8601(*text);
  if (!time) return fail("member \"" + std::string(name) + "\" must be an ISO-8601 UTC time");
  return *time;
}

Result<TimePoint> read_validity(const Json& object, TimePoint now) {
  // "valid_until" wins over "valid_days" when both are given. contains() is also true for a null
  // value, so "valid_until": null fails as a missing member.
  if (object.contains("valid_until")) return read_time(object, "valid_until");
  auto days = optional_integer(object, "valid_days");
  if (!days) return fail(std::move(days.error()));
  // For example, valid_days 7 gives now + 7 days, and neither member gives now + 30 days. Negative
  // days are accepted and give a time before `now`.
  return now + (days->has_value() ? std::chrono::days{**days} : kDefaultValidity);
}

Result<BoundDeviceSpec> read_bound_device(const Json& object, TimePoint now) {
  if (!object.is_object()) return fail("member \"bound_device\" must be an object");
  BoundDeviceSpec device;
  auto fingerprint = required_text(object, "fingerprint");
  if (!fingerprint) return fail(std::move(fingerprint.error()));
  device.fingerprint = *fingerprint;
  auto platform = optional_text(object, "platform");
  auto name = optional_text(object, "name");
  // All three optional members are read before any is checked. Their failures are then reported in
  // this order: platform, name, minutes.
  auto minutes_ago = optional_integer(object, "last_seen_minutes_ago");
  if (!platform) return fail(std::move(platform.error()));
  if (!name) return fail(std::move(name.error()));
  if (!minutes_ago) return fail(std::move(minutes_ago.error()));
  device.platform = platform->value_or("windows");
  device.name = name->value_or("");
  // An absolute "last_seen_at" wins over "last_seen_minutes_ago". For example, 90 minutes gives
  // now minus 90 minutes. With neither member, last_seen_at stays empty.
  if (object.contains("last_seen_at")) {
    auto seen = read_time(object, "last_seen_at");
    if (!seen) return fail(std::move(seen.error()));
    device.last_seen_at = *seen;
  } else if (minutes_ago->has_value()) {
    device.last_seen_at = now - std::chrono::minutes{**minutes_ago};
  }
  return device;
}

Result<Activator> read_activator(const Json& object) {
  if (!object.is_object()) return fail("member \"activator\" must be an object");
  auto id = optional_id_text(object, "telegram_user_id");
  auto username = optional_text(object, "username");
  auto first_name = optional_text(object, "first_name");
  if (!id) return fail(std::move(id.error()));
  if (!username) return fail(std::move(username.error()));
  if (!first_name) return fail(std::move(first_name.error()));
  // The id may be text or an integer, so 42 becomes "42". A missing id, a null id or "" fails.
  if (!id->has_value() || (*id)->empty()) return fail("member \"activator\" needs \"telegram_user_id\"");
  return Activator{**id, username->value_or(""), first_name->value_or("")};
}

}  // namespace

Result<KeyDraft> parse_key_draft(const Json& object, TimePoint now) {
  if (!object.is_object()) return fail("a key must be a JSON object");
  KeyDraft draft;
  auto id = optional_text(object, "id");
  auto code = optional_text(object, "code");
  auto plan = optional_text(object, "plan");
  auto status = optional_text(object, "status");
  auto buyer = optional_id_text(object, "telegram_user_id");
  auto link_kind = optional_text(object, "link_kind");
  // All six members are parsed first and then checked in this order, so the message returned is
  // that of the first failing one.
  for (const auto* failed : {&id, &code, &plan, &status, &buyer, &link_kind}) {
    if (!*failed) return fail(failed->error());
  }
  // The form of the code is checked only when a code is given. Without one, draft.code is left
  // empty here.
  if (code->has_value() && !is_access_code(**code)) {
    return fail("code \"" + **code + "\" is not of the form QOR-XXXX-XXXX-XXXX (A-Z, 2-9)");
  }
  auto validity = read_validity(object, now);
  if (!validity) return fail(std::move(validity.error()));

  draft.id = *id;
  draft.code = *code;
  draft.plan = plan->value_or("monthly");
  // The status is not checked against a list here, so any text is accepted.
  draft.status = status->value_or("active");
  draft.valid_until = *validity;
  draft.buyer_telegram_id = *buyer;
  draft.link_kind = *link_kind;
  // A present value that is not an object fails inside its reader with a message naming the
  // member.
  if (const auto it = object.find("bound_device"); it != object.end() && !it->is_null()) {
    auto device = read_bound_device(*it, now);
    if (!device) return fail(std::move(device.error()));
    draft.bound_device = std::move(*device);
  }
  if (const auto it = object.find("activator"); it != object.end() && !it->is_null()) {
    auto activator = read_activator(*it);
    if (!activator) return fail(std::move(activator.error()));
    draft.activator = std::move(*activator);
  }
  return draft;
}

}  // namespace qor::dev_backend
