#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "core/api/me_results.h"

namespace qor::client {

// In this order, from no key to a usable key.
enum class AccessBindingStatus { unbound, inactive, expired, revoked, active };

// "active", "expired" and "revoked" map to themselves; any other key status is inactive.
AccessBindingStatus accessBindingStatusFromKeyStatus(const QString& status);

// The app-wide view of the key the session uses.
struct AccessBinding {
  AccessBindingStatus status = AccessBindingStatus::unbound;
  std::optional<QString> plan{};
  std::optional<QDateTime> validUntil{};
  std::optional<QString> accessCode{};
  std::optional<QString> buyerTelegramId{};

  static AccessBinding unbound() { return {}; }
  static AccessBinding activeWithoutDetails() { return AccessBinding{.status = AccessBindingStatus::active}; }
  static AccessBinding fromAccessKey(const MeAccessKey& key);
  static AccessBinding fromKey(const MeKey& key);

  bool operator==(const AccessBinding&) const = default;
};

}  // namespace qor::client
