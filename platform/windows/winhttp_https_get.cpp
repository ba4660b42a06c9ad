// HTTPS downloads on Windows: WinHTTP, so TLS and certificate checks are the system's own.
#include <windows.h>
// After windows.h, whose definitions these need.
#include <winhttp.h>

#include <memory>
#include <vector>

#include "qor/platform/https_get.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

// Deleter that closes a WinHTTP handle with WinHttpCloseHandle when its unique_ptr goes out of
// scope. In https_get, locals are destroyed in reverse order of declaration, so the request closes
// first, then the connection, then the session.
struct InternetHandleCloser {
  void operator()(void* handle) const { ::WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

// WinHTTP's own errors are described by its module, not by the system's message table.
Error winhttp_error(DWORD code) {
  // Codes in WinHTTP's range are looked up in winhttp.dll's message table. Any other code goes to
  // win32_error.
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its pointer
    // through &buffer, hence the cast. A length of 0 means no text was found.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
        ::GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) ::LocalFree(buffer);
    // System messages end in a line break. Trailing CR, LF and spaces are dropped so the code can
    // follow on the same line, e.g. "Text\r\n" becomes "Text (os error N)".
    while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
      message.pop_back();
    }
    const std::string text = message.empty() ? "WinHTTP error" : windows_impl::to_utf8(message);
    return Error(text + " (os error " + std::to_string(code) + ")");
  }
  return windows_impl::win32_error(code);
}

// Reads the thread's last error, so it must be called straight after the failing WinHTTP call,
// before any other call can overwrite that error.
Error last_winhttp_error() { return winhttp_error(::GetLastError()); }

// Converts to the int milliseconds WinHttpSetTimeouts takes, e.g. 30s becomes 30000.
int milliseconds(std::chrono::seconds value) { return static_cast<int>(value.count() * 1000); }

// Uses the two-call pattern. The first call passes no buffer and only learns the size in bytes,
// failing with ERROR_INSUFFICIENT_BUFFER. Any other outcome, such as an absent header, yields
// nullopt. The header text is returned as UTF-8 without being parsed.
std::optional<std::string> content_length(HINTERNET request) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  // size is in bytes, so it is divided by sizeof(wchar_t) to get the character count.
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  // On success, size holds the bytes written without the terminating null, so the resize trims
  // that null off.
  value.resize(size / sizeof(wchar_t));
  return windows_impl::to_utf8(value);
}

}  // namespace

// Cracks the URL and refuses anything but https. It then opens the session, connection and request
// in that order, with redirects off, and sends the GET. It hands the status and length to
// sink.on_head, then each body chunk to sink.on_body. The result is the first failure, or the
// sink's own refusal unchanged.
Status https_get(const std::string& url, const HttpsGetOptions& options, HttpsResponseSink& sink) {
  // WinHTTP checks certificates against the system store only, so a private CA is refused outright
  // rather than ignored.
  if (!options.trusted_ca_file.empty()) return fail("a private CA file is not supported by the system's HTTPS client");
  const std::wstring wide_url = windows_impl::to_wide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  // A length of -1 makes WinHttpCrackUrl return pointers into wide_url instead of copying. Those
  // pointers stay valid because wide_url outlives the copies made just below.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide_url.c_str(), 0, 0, &parts)) return fail(last_winhttp_error());
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) return fail("only https is allowed");
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (target.empty()) target = L"/";

  const std::wstring agent = windows_impl::to_wide(options.user_agent);
  const InternetHandle session(::WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                             WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return fail(last_winhttp_error().context("https client unavailable"));
  const int connect = milliseconds(options.connect_timeout);
  const int read = milliseconds(options.read_timeout);
  // The four limits are name resolution, connect, send and receive. The first two share
  // connect_timeout and the last two share read_timeout.
  if (!::WinHttpSetTimeouts(session.get(), connect, connect, read, read)) {
    return fail(last_winhttp_error().context("https client setup failed"));
  }
  const InternetHandle connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return fail(last_winhttp_error());
  const InternetHandle request(::WinHttpOpenRequest(connection.get(), L"GET", target.c_str(), nullptr,
                                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                    WINHTTP_FLAG_SECURE));
  if (!request) return fail(last_winhttp_error());
  // With redirects off, a 3xx answer passes the status check below and reaches the sink as is,
  // instead of being followed.
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  if (!::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof(no_redirects))) {
    return fail(last_winhttp_error().context("https client setup failed"));
  }

  // The deadline starts before sending, so connecting and waiting for the headers count against
  // request_timeout. It is only checked in the read loop, though.
  const auto deadline = std::chrono::steady_clock::now() + options.request_timeout;
  if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.get(), nullptr)) {
    return fail(last_winhttp_error());
  }
  DWORD status = 0;
  DWORD status_size = sizeof(status);
  // WINHTTP_QUERY_FLAG_NUMBER returns the status as a DWORD rather than as text.
  if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
    return fail(last_winhttp_error());
  }
  // A 4xx or 5xx status fails before the sink sees anything.
  if (status >= 400) return fail("the server answered with status " + std::to_string(status));
  const std::optional<std::string> length = content_length(request.get());
  if (auto taken = sink.on_head(static_cast<int>(status), length); !taken) return taken;

  std::vector<std::uint8_t> buffer(options.buffer_size);
  for (;;) {
    // Each read waits at most the read time-out; the whole request is bounded between reads.
    if (std::chrono::steady_clock::now() > deadline) {
      return fail("operation timed out after " + std::to_string(options.request_timeout.count()) + " seconds");
    }
    DWORD got = 0;
    if (!::WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
      return fail(last_winhttp_error());
    }
    // A successful read of zero bytes marks the end of the body.
    if (got == 0) return {};
    // Each span views the one reused buffer, so its bytes last only until the next WinHttpReadData
    // call.
    if (auto taken = sink.on_body(std::span(buffer.data(), got)); !taken) return taken;
  }
}

}  // namespace qor::platform
