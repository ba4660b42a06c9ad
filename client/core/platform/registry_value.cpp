/*
 * Thin wrappers over the Win32 registry calls that convert between QString and wide strings and
 * turn status codes into an optional value, a bool or an error text.
 */
#include "core/platform/registry_value.h"

#include <string>
#include <vector>

namespace qor::client {

namespace {

// Registry texts are short; a larger value is not one we are looking for.
constexpr DWORD kMaxTextBytes = 64 * 1024;

}  // namespace

std::optional<QString> readRegistryText(HKEY root, const QString& subKey, const QString& name, REGSAM view) {
  const std::wstring key = subKey.toStdWString();
  const std::wstring value = name.toStdWString();
  DWORD type = 0;
  DWORD size = 0;
  // RRF_NOEXPAND: the text as stored; the caller only asks whether it is there.
  constexpr DWORD kTexts = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  // The first call passes no buffer and only asks for the size in bytes, terminator included;
  // empty or oversized values stop here.
  if (::RegGetValueW(root, key.c_str(), value.empty() ? nullptr : value.c_str(), kTexts | view, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0 || size > kMaxTextBytes) {
    return std::nullopt;
  }
  // One wchar_t more than the reported size, so the text is terminated even if the stored value
  // lacks its terminator.
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1);
  // An empty name is passed as null and reads the key's default value; if the value grew between
  // the two calls this call fails and nothing is returned.
  if (::RegGetValueW(root, key.c_str(), value.empty() ? nullptr : value.c_str(), kTexts | view, &type, text.data(),
                     &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Whitespace-only text is trimmed to empty and is then treated as missing.
  const QString result = QString::fromWCharArray(text.data()).trimmed();
  if (result.isEmpty()) return std::nullopt;
  return result;
}

bool registryValueExists(HKEY root, const QString& subKey, const QString& name) {
  return ::RegGetValueW(root, subKey.toStdWString().c_str(), name.toStdWString().c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                        nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::expected<void, QString> writeRegistryText(HKEY root, const QString& subKey, const QString& name,
                                               const QString& text) {
  const std::wstring data = text.toStdWString();
  // The byte count includes the terminator: "ab" is stored as 3 × 2 = 6 bytes.
  const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  const LSTATUS status = ::RegSetKeyValueW(root, subKey.toStdWString().c_str(), name.toStdWString().c_str(), REG_SZ,
                                           data.c_str(), bytes);
  if (status != ERROR_SUCCESS) {
    return std::unexpected(QStringLiteral("could not write the registry value %1\\%2 (error %3)")
                               .arg(subKey, name)
                               .arg(status));
  }
  return {};
}

std::expected<void, QString> deleteRegistryValue(HKEY root, const QString& subKey, const QString& name) {
  const LSTATUS status = ::RegDeleteKeyValueW(root, subKey.toStdWString().c_str(), name.toStdWString().c_str());
  // A missing value and a missing key both leave the registry as asked, so both count as success.
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return {};
  return std::unexpected(
      QStringLiteral("could not delete the registry value %1\\%2 (error %3)").arg(subKey, name).arg(status));
}

}  // namespace qor::client
