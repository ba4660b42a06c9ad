/*
 * Implements the login item as a value in the user's Run key; enabling writes the quoted program
 * path followed by the start-hidden option.
 */
#include "core/platform/registry_run_entry.h"

#include <QDir>

#include "core/desktop/desktop_launch.h"
#include "core/platform/registry_value.h"

namespace qor::client {

QString RegistryRunEntry::commandLine(const QString& program) {
  // For "C:/Apps/qor.exe" this gives "\"C:\\Apps\\qor.exe\" " followed by the option.
  return u'"' + QDir::toNativeSeparators(program) + QStringLiteral("\" ") + DesktopLaunch::kStartHiddenOption.toString();
}

bool RegistryRunEntry::isEnabled() const {
  return registryValueExists(HKEY_CURRENT_USER, kRunKey.toString(), kValueName.toString());
}

std::expected<void, QString> RegistryRunEntry::enable(const QString& program) {
  // Writing the same value name overwrites an entry left for another path.
  return writeRegistryText(HKEY_CURRENT_USER, kRunKey.toString(), kValueName.toString(), commandLine(program));
}

std::expected<void, QString> RegistryRunEntry::disable() {
  // A value that is already gone counts as success.
  return deleteRegistryValue(HKEY_CURRENT_USER, kRunKey.toString(), kValueName.toString());
}

std::shared_ptr<LoginItem> makeSystemLoginItem() { return std::make_shared<RegistryRunEntry>(); }

}  // namespace qor::client
