#pragma once

#include <optional>
#include <string>

#include "json_http.h"
#include "qor/error.h"
#include "records.h"

namespace qor::dev_backend {

// A device that holds a key before the server starts (another machine of the account, say).
struct BoundDeviceSpec {
  std::string fingerprint;
  std::string platform;
  std::string name;
  std::optional<TimePoint> last_seen_at;
};

// What the seed file and the admin API say about a key to add.
struct KeyDraft {
  std::optional<std::string> id;
  std::optional<std::string> code;  // generated when absent
  std::string plan;
  std::string status;
  TimePoint valid_until;
  std::optional<BoundDeviceSpec> bound_device;
  std::optional<std::string> buyer_telegram_id;
  std::optional<std::string> link_kind;
  std::optional<Activator> activator;
};

// Reads one key object; relative times ("valid_days", "last_seen_minutes_ago") count from `now`.
Result<KeyDraft> parse_key_draft(const Json& object, TimePoint now);

}  // namespace qor::dev_backend
