#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"

namespace qor::dev_backend {

struct TelegramLogin {
  std::string token;
  std::string short_code;
  TimePoint expires_at;
  std::optional<TelegramUser> confirmed_by;
  bool consumed = false;
};

// Why a login cannot (yet) be turned into a session.
enum class LoginRefusal { not_found, expired, not_claimed, consumed };

// Pending Telegram logins: started by the client, confirmed by the bot (here: the admin API),
// exchanged for a session exactly once.
class TelegramLogins {
 public:
  explicit TelegramLogins(std::chrono::seconds lifetime);

  TelegramLogin start(TimePoint now);
  // The confirming user, when the login may be exchanged now.
  std::expected<TelegramUser, LoginRefusal> check(std::string_view token, TimePoint now) const;
  // Marks the login used; false when another poll got there first.
  bool consume(std::string_view token);
  // `selector` is the long token or the short code.
  std::expected<TelegramLogin, LoginRefusal> confirm(std::string_view selector, const TelegramUser& user,
                                                     TimePoint now);
  bool expire(std::string_view selector, TimePoint now);

 private:
  TelegramLogin* find(std::string_view selector);
  const TelegramLogin* find(std::string_view selector) const;

  const std::chrono::seconds lifetime_;
  mutable std::mutex mutex_;
  std::vector<TelegramLogin> logins_;
};

}  // namespace qor::dev_backend
