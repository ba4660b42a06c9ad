/*
 * Finds the caller's current key and decides whether this use may have it. When it may not, it
 * writes the 403 or 410 answer itself.
 */
#include "current_key.h"

#include "json_http.h"

namespace qor::dev_backend {

std::optional<AccessKey> current_key_or_answer(const Caller& caller, const AccountDirectory& directory, KeyUse use,
                                               httplib::Response& res) {
  std::optional<AccessKey> key;
  // A session with no current key id, and an id the directory no longer knows, both end as 403.
  if (caller.session.current_key_id) key = directory.key(*caller.session.current_key_id);
  if (!key) {
    send_reason(res, 403, "no_current_access_key", "no_current_access_key");
    return std::nullopt;
  }
  const std::string status = key->effective_status(Clock::now());
  if (status == "revoked") {
    send_reason(res, 410, "gone", "revoked");
    return std::nullopt;
  }
  // Order matters here. A revoked key is refused for both uses, but show returns at this point, so
  // an expired or otherwise inactive key is still shown. Only serve goes on to refuse "expired"
  // and then anything not "active".
  if (use == KeyUse::show) return key;
  if (status == "expired") {
    send_reason(res, 410, "gone", "expired");
    return std::nullopt;
  }
  if (status != "active") {
    send_reason(res, 403, "key_inactive", "key_inactive");
    return std::nullopt;
  }
  return key;
}

}  // namespace qor::dev_backend
