#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace qor::client {

struct RedeemAccessKey {
  QString id{};
  QString plan{};
  QDateTime validUntil{};
  // The buyer, as text even when the server sent a number.
  std::optional<QString> purchasedByTelegramId{};
};

struct RedeemDevice {
  QString id{};
};

// What the client keeps of a successful redeem.
struct RedeemResponse {
  QString sessionToken{};
  std::optional<QString> refreshToken{};
  RedeemAccessKey accessKey{};
  RedeemDevice device{};
};

}  // namespace qor::client
