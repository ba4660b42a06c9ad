#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "qor/error.h"

namespace qor::platform::windows_impl {

// UTF-8 to UTF-16 for the wide API; invalid sequences become U+FFFD.
std::wstring to_wide(std::string_view utf8);
// UTF-16 from the wide API to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);

// The system's description of a Win32 error code, with the code: "Access is denied. (os error 5)".
std::string error_text(DWORD code);
Error win32_error(DWORD code);
// The calling thread's last error.
Error last_error();

// A variable of the process environment, read through the wide API; nothing when it is unset.
std::optional<std::wstring> environment_variable(const wchar_t* name);

// One command-line argument quoted so that CommandLineToArgvW gives it back unchanged.
std::wstring quote_argument(std::wstring_view argument);

}  // namespace qor::platform::windows_impl
