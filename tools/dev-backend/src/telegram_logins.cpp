/*
 * Holds pending Telegram logins in a vector under one mutex. start issues a random long token and
 * a unique six-digit short code. confirm attaches a user to a login found by either one. check,
 * given the long token, says whether the login may be exchanged now, and consume marks it used
 * once. expire moves the expiry forward.
 */
#include "telegram_logins.h"

#include <algorithm>

#include "random_text.h"

namespace qor::dev_backend {

namespace {

constexpr std::size_t kLongTokenBytes = 24;
constexpr std::size_t kShortCodeDigits = 6;

}  // namespace

TelegramLogins::TelegramLogins(std::chrono::seconds lifetime) : lifetime_(lifetime) {}

TelegramLogin TelegramLogins::start(TimePoint now) {
  std::scoped_lock lock(mutex_);
  // Finished logins are dropped here; nobody can ask about them after their expiry anyway.
  std::erase_if(logins_, [&](const TelegramLogin& login) { return login.expires_at + lifetime_ < now; });
  std::string short_code;
  // The code is redrawn while it matches any stored login's token or short code, so each short
  // code picks out one login.
  do {
    short_code = random_from("0123456789", kShortCodeDigits);
  } while (find(short_code) != nullptr);
  logins_.push_back(TelegramLogin{random_token(kLongTokenBytes), short_code, now + lifetime_, std::nullopt, false});
  return logins_.back();
}

std::expected<TelegramUser, LoginRefusal> TelegramLogins::check(std::string_view token, TimePoint now) const {
  std::scoped_lock lock(mutex_);
  const TelegramLogin* login = find(token);
  // find also matches short codes, so this comparison refuses a short code; only the long token
  // can check a login.
  if (login == nullptr || login->token != token) return std::unexpected(LoginRefusal::not_found);
  // The refusals are tested in a fixed order: consumed wins over expired, and expired wins over
  // not yet confirmed.
  if (login->consumed) return std::unexpected(LoginRefusal::consumed);
  if (login->expires_at <= now) return std::unexpected(LoginRefusal::expired);
  if (!login->confirmed_by) return std::unexpected(LoginRefusal::not_claimed);
  return *login->confirmed_by;
}

bool TelegramLogins::consume(std::string_view token) {
  std::scoped_lock lock(mutex_);
  TelegramLogin* login = find(token);
  // Expiry and confirmation are not tested here, and a short code is accepted too. poll calls
  // check before this.
  if (login == nullptr || login->consumed) return false;
  login->consumed = true;
  return true;
}

std::expected<TelegramLogin, LoginRefusal> TelegramLogins::confirm(std::string_view selector,
                                                                   const TelegramUser& user, TimePoint now) {
  std::scoped_lock lock(mutex_);
  TelegramLogin* login = find(selector);
  if (login == nullptr) return std::unexpected(LoginRefusal::not_found);
  if (login->consumed) return std::unexpected(LoginRefusal::consumed);
  if (login->expires_at <= now) return std::unexpected(LoginRefusal::expired);
  // A second confirm replaces the user set by the first.
  login->confirmed_by = user;
  return *login;
}

bool TelegramLogins::expire(std::string_view selector, TimePoint now) {
  std::scoped_lock lock(mutex_);
  TelegramLogin* login = find(selector);
  if (login == nullptr) return false;
  // min keeps an expiry that is already earlier, so expiring twice returns true both times and
  // keeps the first time.
  login->expires_at = std::min(login->expires_at, now);
  return true;
}

TelegramLogin* TelegramLogins::find(std::string_view selector) {
  const auto it = std::ranges::find_if(logins_, [&](const TelegramLogin& login) {
    return login.token == selector || login.short_code == selector;
  });
  return it == logins_.end() ? nullptr : &*it;
}

const TelegramLogin* TelegramLogins::find(std::string_view selector) const {
  const auto it = std::ranges::find_if(logins_, [&](const TelegramLogin& login) {
    return login.token == selector || login.short_code == selector;
  });
  return it == logins_.end() ? nullptr : &*it;
}

}  // namespace qor::dev_backend
