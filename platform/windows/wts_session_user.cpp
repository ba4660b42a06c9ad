// Acting as a session's user on Windows: the user's primary token from the terminal services,
// impersonated on the calling thread.
#include <windows.h>
// After windows.h, whose definitions these need.
#include <shlobj.h>
#include <wtsapi32.h>

#include "qor/platform/session_user.h"
#include "qor/platform/system.h"
#include "qor/platform/windows/unique_handle.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

using windows_impl::UniqueHandle;

class TokenImpersonation final : public Impersonation {
 public:
  explicit TokenImpersonation(UniqueHandle token) : token_(std::move(token)) {}
  // Back to the service's own rights; the token closes after that.
  ~TokenImpersonation() override { ::RevertToSelf(); }

  Result<std::filesystem::path> local_app_data() override {
    wchar_t* folder = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, token_.get(), &folder);
    if (FAILED(result)) {
      if (folder != nullptr) ::CoTaskMemFree(folder);
      return fail(windows_impl::win32_error(static_cast<DWORD>(result)));
    }
    std::filesystem::path path(folder);
    ::CoTaskMemFree(folder);
    return path;
  }

 private:
  UniqueHandle token_;
};

class WtsSessionUser final : public SessionUser {
 public:
  Result<std::unique_ptr<Impersonation>> impersonate(const Session& session) override {
    HANDLE raw_token = nullptr;
    if (!::WTSQueryUserToken(session.id, &raw_token)) {
      return fail(Error("WTSQueryUserToken(" + std::to_string(session.id) + "): " +
                        windows_impl::error_text(::GetLastError())));
    }
    UniqueHandle token(raw_token);
    if (!::ImpersonateLoggedOnUser(token.get())) return fail(windows_impl::last_error());
    return std::make_unique<TokenImpersonation>(std::move(token));
  }
};

}  // namespace

std::unique_ptr<SessionUser> make_system_session_user() { return std::make_unique<WtsSessionUser>(); }

}  // namespace qor::platform
