#pragma once

#include <optional>
#include <string>

#include "time_text.h"

namespace qor::dev_backend {

// Plain values the stores hand out as copies; the stores own the live ones.

struct TelegramUser {
  std::string id;
  std::string username;
  std::string first_name;
  // Such a user gets "no_active_key" at login instead of a session without a key.
  bool refuse_without_key = false;
};

// The Telegram user who activated a gifted key.
struct Activator {
  std::string telegram_user_id;
  std::string username;
  std::string first_name;
};

struct AccessKey {
  std::string id;
  std::string code;
  std::string plan;
  std::string status;
  TimePoint valid_until;
  std::optional<std::string> bound_device_id;
  std::optional<std::string> purchased_by_telegram_id;
  std::optional<std::string> account_id;
  std::string link_kind;
  TimePoint linked_at;
  std::optional<Activator> activator;

  // The stored status, except that an "active" key past its validity reads "expired".
  std::string effective_status(TimePoint now) const {
    if (status == "active" && valid_until <= now) return "expired";
    return status;
  }
};

struct Device {
  std::string id;
  std::string fingerprint;
  std::string platform;
  std::string name;
  TimePoint created_at;
  std::optional<TimePoint> last_seen_at;
};

// The owner of linked keys and sessions: a Telegram user's account or one made by a code sign-in.
struct Account {
  std::string id;
  std::optional<std::string> telegram_user_id;
};

}  // namespace qor::dev_backend
