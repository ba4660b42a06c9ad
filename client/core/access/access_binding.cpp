/*
 * Turns the backend's key records into the app's AccessBinding, mapping the status text onto the
 * ordered enum. Both record kinds give plan, expiry and code; only the access-key record carries
 * the buyer's Telegram id.
 */
#include "core/access/access_binding.h"

namespace qor::client {

AccessBindingStatus accessBindingStatusFromKeyStatus(const QString& status) {
  // The comparisons are exact. "Active" or an empty text becomes inactive, never unbound, which is
  // kept for having no key.
  if (status == u"active") return AccessBindingStatus::active;
  if (status == u"expired") return AccessBindingStatus::expired;
  if (status == u"revoked") return AccessBindingStatus::revoked;
  return AccessBindingStatus::inactive;
}

AccessBinding AccessBinding::fromAccessKey(const MeAccessKey& key) {
  return AccessBinding{.status = accessBindingStatusFromKeyStatus(key.status),
                       .plan = key.plan,
                       .validUntil = key.validUntil,
                       .accessCode = key.code,
                       .buyerTelegramId = key.purchasedByTelegramId};
}

AccessBinding AccessBinding::fromKey(const MeKey& key) {
  return AccessBinding{.status = accessBindingStatusFromKeyStatus(key.status),
                       .plan = key.plan,
                       .validUntil = key.validUntil,
                       .accessCode = key.code};
}

}  // namespace qor::client
