#pragma once

#include <QString>
#include <optional>

#include "core/api/http_failure.h"

namespace qor::client {

enum class RedeemErrorKind { timeout, format, notFound, alreadyBound, gone, rateLimited, server };

enum class RedeemGoneReason { expired, revoked };

// The failure family of redeeming an access code.
struct RedeemError {
  RedeemErrorKind kind{};
  // Only for gone.
  RedeemGoneReason goneReason = RedeemGoneReason::expired;
  // Only for rateLimited: the server's "retry-after" in whole seconds, when it gave one.
  std::optional<int> retryAfterSeconds{};

  // The kind's name as written to the diagnostic log, e.g. "RedeemNotFoundError".
  QString name() const;
  bool operator==(const RedeemError&) const = default;

  static RedeemError fromHttpFailure(const HttpFailure& failure);
};

}  // namespace qor::client
