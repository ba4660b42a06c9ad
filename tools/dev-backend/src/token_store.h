#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "time_text.h"

namespace qor::dev_backend {

// One sign-in of one device: every token it is ever given belongs to this family.
struct SessionFamily {
  std::string id;
  std::string account_id;
  std::string device_id;
  std::string device_fingerprint;
  std::optional<std::string> current_key_id;
  std::optional<std::string> telegram_user_id;  // set only for sessions opened through Telegram
  TimePoint created_at;
  TimePoint last_seen_at;
  bool revoked = false;
};

struct SessionOpening {
  std::string account_id;
  std::string device_id;
  std::string device_fingerprint;
  std::optional<std::string> current_key_id;
  std::optional<std::string> telegram_user_id;
};

struct IssuedAccess {
  std::string access_token;
  TimePoint access_expires_at;
};

struct IssuedTokens {
  IssuedAccess access;
  std::string refresh_token;
  TimePoint refresh_expires_at;
};

enum class AuthFailure { unknown_token, token_expired, family_revoked };

enum class RefreshFailure { unknown_token, expired, device_mismatch, family_revoked };

// Short-lived access tokens and single-use refresh tokens, rotated per family. Presenting a
// refresh token that was already rotated away means it leaked: the whole family is revoked.
// Only SHA-256 digests of tokens are kept.
class TokenStore {
 public:
  TokenStore(std::chrono::seconds access_ttl, std::chrono::seconds refresh_ttl);

  std::pair<SessionFamily, IssuedTokens> open(const SessionOpening& opening, TimePoint now);
  std::expected<SessionFamily, AuthFailure> authenticate(std::string_view access_token, TimePoint now);
  // `fingerprint`, when given, must be the one the family signed in with.
  std::expected<std::pair<SessionFamily, IssuedTokens>, RefreshFailure> refresh(
      std::string_view refresh_token, const std::optional<std::string>& fingerprint, TimePoint now);
  // Moves the family onto another key and hands out an access token for it.
  std::optional<IssuedAccess> switch_key(std::string_view family_id, std::string_view key_id, TimePoint now);
  void revoke(std::string_view family_id);
  // Makes every access token outstanding now expire, so clients must refresh.
  void expire_access_tokens(TimePoint now);

  std::vector<SessionFamily> live_sessions_of(std::string_view account_id) const;
  // The account of the newest live session on a device.
  std::optional<std::string> account_on_device(std::string_view device_id) const;
  std::size_t live_count() const;

 private:
  struct AccessGrant {
    std::string family_id;
    TimePoint expires_at;
  };
  struct RefreshGrant {
    std::string family_id;
    TimePoint expires_at;
    bool rotated = false;
  };

  IssuedAccess issue_access(const std::string& family_id, TimePoint now);
  IssuedTokens issue_pair(const std::string& family_id, TimePoint now);
  SessionFamily* find_family(std::string_view id);

  const std::chrono::seconds access_ttl_;
  const std::chrono::seconds refresh_ttl_;
  mutable std::mutex mutex_;
  std::map<std::string, AccessGrant, std::less<>> access_;
  std::map<std::string, RefreshGrant, std::less<>> refresh_;
  std::vector<SessionFamily> families_;
};

}  // namespace qor::dev_backend
