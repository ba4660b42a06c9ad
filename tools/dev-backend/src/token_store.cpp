/*
 * Holds session families and the digests of their access and refresh tokens in memory, behind one
 * mutex that every public method takes. open creates a family and issues a pair, and authenticate
 * maps an access token to its family. refresh spends a refresh token once and issues a new pair
 * for the same family, revoking the family when a spent token is presented again. Families live in
 * a vector that is only appended to and searched linearly, and the grant maps are only added to,
 * never erased.
 */
#include "token_store.h"

#include <algorithm>

#include "qor/sha256.h"
#include "random_text.h"

namespace qor::dev_backend {

namespace {

constexpr std::size_t kTokenBytes = 32;

// The maps are keyed by this hex digest, so raw tokens are not kept and each lookup hashes the
// presented token the same way.
std::string digest(std::string_view token) { return sha256_hex(token); }

}  // namespace

TokenStore::TokenStore(std::chrono::seconds access_ttl, std::chrono::seconds refresh_ttl)
    : access_ttl_(access_ttl), refresh_ttl_(refresh_ttl) {}

std::pair<SessionFamily, IssuedTokens> TokenStore::open(const SessionOpening& opening, TimePoint now) {
  std::scoped_lock lock(mutex_);
  // The new family is appended, and a copy is returned rather than a reference into families_,
  // which later appends can reallocate.
  families_.push_back(SessionFamily{.id = "ses_" + random_hex(6),
                                    .account_id = opening.account_id,
                                    .device_id = opening.device_id,
                                    .device_fingerprint = opening.device_fingerprint,
                                    .current_key_id = opening.current_key_id,
                                    .telegram_user_id = opening.telegram_user_id,
                                    .created_at = now,
                                    .last_seen_at = now,
                                    .revoked = false});
  SessionFamily family = families_.back();
  return {family, issue_pair(family.id, now)};
}

// Checks run in the order unknown, revoked, expired, so an expired token of a revoked family
// reports family_revoked. A family that cannot be found is also reported as revoked. Only success
// updates last_seen_at.
std::expected<SessionFamily, AuthFailure> TokenStore::authenticate(std::string_view access_token, TimePoint now) {
  std::scoped_lock lock(mutex_);
  const auto grant = access_.find(digest(access_token));
  if (grant == access_.end()) return std::unexpected(AuthFailure::unknown_token);
  SessionFamily* family = find_family(grant->second.family_id);
  if (family == nullptr || family->revoked) return std::unexpected(AuthFailure::family_revoked);
  if (grant->second.expires_at <= now) return std::unexpected(AuthFailure::token_expired);
  family->last_seen_at = now;
  return *family;
}

std::expected<std::pair<SessionFamily, IssuedTokens>, RefreshFailure> TokenStore::refresh(
    std::string_view refresh_token, const std::optional<std::string>& fingerprint, TimePoint now) {
  std::scoped_lock lock(mutex_);
  const auto grant = refresh_.find(digest(refresh_token));
  if (grant == refresh_.end()) return std::unexpected(RefreshFailure::unknown_token);
  SessionFamily* family = find_family(grant->second.family_id);
  if (family == nullptr || family->revoked) return std::unexpected(RefreshFailure::family_revoked);
  // A rotated grant presented again means two holders of one token, so the family is revoked and
  // all of its tokens fail from now on. This check comes before expiry, so reuse is punished even
  // when the token has also expired.
  if (grant->second.rotated) {
    family->revoked = true;
    return std::unexpected(RefreshFailure::family_revoked);
  }
  if (grant->second.expires_at <= now) return std::unexpected(RefreshFailure::expired);
  // With no fingerprint given, the device check is skipped.
  if (fingerprint && *fingerprint != family->device_fingerprint) {
    return std::unexpected(RefreshFailure::device_mismatch);
  }
  // The old grant stays in the map, marked rotated instead of erased; that mark is what lets reuse
  // be detected.
  grant->second.rotated = true;
  family->last_seen_at = now;
  return std::pair{*family, issue_pair(family->id, now)};
}

// Only a new access token is issued: the family's refresh token is unchanged, and earlier access
// tokens stay valid until they expire.
std::optional<IssuedAccess> TokenStore::switch_key(std::string_view family_id, std::string_view key_id,
                                                   TimePoint now) {
  std::scoped_lock lock(mutex_);
  SessionFamily* family = find_family(family_id);
  if (family == nullptr || family->revoked) return std::nullopt;
  family->current_key_id = std::string(key_id);
  return issue_access(family->id, now);
}

void TokenStore::revoke(std::string_view family_id) {
  std::scoped_lock lock(mutex_);
  if (SessionFamily* family = find_family(family_id)) family->revoked = true;
}

// min leaves grants that have already expired as they are. authenticate treats expires_at <= now
// as expired, so every token outstanding at `now` fails from then on.
void TokenStore::expire_access_tokens(TimePoint now) {
  std::scoped_lock lock(mutex_);
  for (auto& [token_digest, grant] : access_) grant.expires_at = std::min(grant.expires_at, now);
}

std::vector<SessionFamily> TokenStore::live_sessions_of(std::string_view account_id) const {
  std::scoped_lock lock(mutex_);
  std::vector<SessionFamily> live;
  for (const SessionFamily& family : families_) {
    if (!family.revoked && family.account_id == account_id) live.push_back(family);
  }
  return live;
}

// Searches from the back, since families_ is in creation order and the newest matching family
// wins.
std::optional<std::string> TokenStore::account_on_device(std::string_view device_id) const {
  std::scoped_lock lock(mutex_);
  for (auto it = families_.rbegin(); it != families_.rend(); ++it) {
    if (!it->revoked && it->device_id == device_id) return it->account_id;
  }
  return std::nullopt;
}

std::size_t TokenStore::live_count() const {
  std::scoped_lock lock(mutex_);
  // Counts the families whose revoked flag equals false.
  return static_cast<std::size_t>(std::ranges::count(families_, false, &SessionFamily::revoked));
}

// expires_at is now plus access_ttl_. For example, with a ttl of 1 second, a token issued at t
// fails from t+1s on.
IssuedAccess TokenStore::issue_access(const std::string& family_id, TimePoint now) {
  IssuedAccess issued{"qat_" + random_token(kTokenBytes), now + access_ttl_};
  access_.emplace(digest(issued.access_token), AccessGrant{family_id, issued.access_expires_at});
  return issued;
}

IssuedTokens TokenStore::issue_pair(const std::string& family_id, TimePoint now) {
  IssuedTokens issued{issue_access(family_id, now), "qrt_" + random_token(kTokenBytes), now + refresh_ttl_};
  refresh_.emplace(digest(issued.refresh_token), RefreshGrant{family_id, issued.refresh_expires_at, false});
  return issued;
}

// Returns a pointer into families_, usable only while the mutex is held and before any family is
// appended.
SessionFamily* TokenStore::find_family(std::string_view id) {
  const auto it = std::ranges::find(families_, id, &SessionFamily::id);
  return it == families_.end() ? nullptr : &*it;
}

}  // namespace qor::dev_backend
