/*
 * Plain value structs that hold only the members kept from each account-API answer. Optional
 * fields mirror members the server may omit, and plain fields default to empty or false. MeKey
 * nests the bound-device and activator structs. Its isSwitchable combines the key's status with
 * the bound device's isCurrentDevice flag.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace qor::client {

// The result values of the account API: only what the client keeps of each answer.

struct MeAccessKey {
  std::optional<QString> code{};
  QString plan{};
  QString status{};
  QDateTime validUntil{};
  std::optional<QString> purchasedByTelegramId{};
};

struct MeKeyBoundDevice {
  QString platform{};
  std::optional<QString> name{};
  std::optional<QDateTime> lastSeenAt{};
  bool isCurrentDevice = false;
};

struct MeKeyActivator {
  QString telegramUserId{};
  std::optional<QString> username{};
  std::optional<QString> firstName{};
};

// A key with status "active" and a bound device whose isCurrentDevice is false is not switchable.
// "Active" with a capital letter is not switchable either, since the compare is exact.
struct MeKey {
  QString accessKeyId{};
  bool isCurrent = false;
  QString plan{};
  QString status{};
  QDateTime validUntil{};
  std::optional<MeKeyBoundDevice> boundDevice{};
  std::optional<QString> linkKind{};
  std::optional<MeKeyActivator> activator{};
  std::optional<QString> code{};

  // Active, and either unbound or bound to this device.
  bool isSwitchable() const { return status == u"active" && (!boundDevice || boundDevice->isCurrentDevice); }
};

struct ProfileReady {
  bool ready = false;
  QString expectedBundleVersion{};
  bool agentAlive = false;
  QString gatewayName{};
  QString gatewayRole{};
};

struct EnrollCredential {
  QString deviceId{};
};

struct EnrollGateway {
  QString id{};
};

struct EnrollResponse {
  EnrollCredential credential{};
  EnrollGateway gateway{};
};

struct SwitchKeyResult {
  QString accessToken{};
  QString currentAccessKeyId{};
};

struct SwitchTransportResult {
  bool changed = false;
  QString gatewayName{};
  QString gatewayRole{};
};

struct UserSession {
  QString platform{};
  std::optional<QString> name{};
  std::optional<QDateTime> lastSeenAt{};
};

}  // namespace qor::client
