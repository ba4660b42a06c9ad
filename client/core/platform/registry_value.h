#pragma once

#include <windows.h>

#include <QString>
#include <expected>
#include <optional>

namespace qor::client {

// A text value (REG_SZ or REG_EXPAND_SZ, unexpanded) of the registry; none when the key or the
// value is missing, is not text or is empty. `view` adds KEY_WOW64_64KEY or KEY_WOW64_32KEY.
std::optional<QString> readRegistryText(HKEY root, const QString& subKey, const QString& name, REGSAM view = 0);

// Whether the key has a value of this name, whatever its type and content.
bool registryValueExists(HKEY root, const QString& subKey, const QString& name);

// Writes a REG_SZ value, creating the key when needed.
std::expected<void, QString> writeRegistryText(HKEY root, const QString& subKey, const QString& name,
                                               const QString& text);
// Deletes a value; a value or key that is not there is no failure.
std::expected<void, QString> deleteRegistryValue(HKEY root, const QString& subKey, const QString& name);

}  // namespace qor::client
