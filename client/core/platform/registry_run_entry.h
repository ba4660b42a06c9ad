#pragma once

#include <QString>

#include "core/platform/login_item.h"

namespace qor::client {

// The value "QOR VPN" under HKCU\Software\Microsoft\Windows\CurrentVersion\Run, which Windows
// starts at the user's logon.
class RegistryRunEntry : public LoginItem {
 public:
  static constexpr QStringView kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  static constexpr QStringView kValueName = u"QOR VPN";

  // The command line stored: the program quoted (a Windows path holds no '"'), then the option.
  static QString commandLine(const QString& program);

  bool isEnabled() const override;
  std::expected<void, QString> enable(const QString& program) override;
  std::expected<void, QString> disable() override;
};

}  // namespace qor::client
