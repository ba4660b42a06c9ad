#include "core/desktop/desktop_channel_name.h"

#include <windows.h>
// After windows.h, whose definitions these need.
#include <sddl.h>

#include <vector>

namespace qor::client {

namespace {

// The user's SID as text ("S-1-5-21-..."); none when the process's token cannot be read.
std::optional<QString> userSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  const bool read = size != 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
  ::CloseHandle(token);
  if (!read) return std::nullopt;
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &text)) return std::nullopt;
  QString sid = QString::fromWCharArray(text);
  ::LocalFree(text);
  return sid;
}

}  // namespace

// Named pipes share one name space across the machine: the name carries the user and the login
// session, and QLocalServer's user access option lets only this user connect.
std::optional<QString> desktopChannelName() {
  DWORD session = 0;
  if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return std::nullopt;
  const auto sid = userSid();
  if (!sid) return std::nullopt;
  return QStringLiteral("qor-client-%1-%2").arg(*sid).arg(session);
}

}  // namespace qor::client
