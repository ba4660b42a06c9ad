/*
 * Writes a file into a named folder under the local application data of a session's user, acting
 * as that user. run checks that the folder and the file are single names, takes the session's user
 * token and impersonates that user until it returns. write_as_user then finds the user's folder,
 * and open_private_folder creates or opens the named subfolder, checks it and makes its access
 * list private. replace_in writes a new temporary file and renames it over the target. step_ is
 * advanced before each stage, so a failure, or a reader on another thread, sees the stage that was
 * reached.
 */
#include "qor/platform/windows/user_file_writer.h"

// After windows.h, whose definitions these need.
#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>
#include <wtsapi32.h>

#include <string>
#include <vector>

#include "qor/platform/file.h"
#include "qor/platform/temporary_name.h"
#include "qor/platform/windows/folder_security.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform::windows_impl {
namespace {

// Back to the service's own rights when the write is over, whatever happened.
class Impersonation {
 public:
  // Impersonation applies to the calling thread only, and the destructor reverts only if it took
  // effect.
  explicit Impersonation(HANDLE token) : active_(::ImpersonateLoggedOnUser(token) != FALSE) {}
  Impersonation(const Impersonation&) = delete;
  Impersonation& operator=(const Impersonation&) = delete;
  ~Impersonation() {
    if (active_) ::RevertToSelf();
  }
  bool active() const { return active_; }

 private:
  bool active_;
};

std::string sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  std::string result = to_utf8(text);
  ::LocalFree(text);
  return result;
}

Result<std::filesystem::path> local_app_data(HANDLE token) {
  wchar_t* folder = nullptr;
  // Given the user's token, this is that user's folder, not the service's, and KF_FLAG_CREATE
  // creates it if it is missing.
  const HRESULT result = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, token, &folder);
  if (FAILED(result)) {
    if (folder != nullptr) ::CoTaskMemFree(folder);
    return fail(win32_error(static_cast<DWORD>(result)));
  }
  std::filesystem::path path(folder);
  ::CoTaskMemFree(folder);
  return path;
}

// Checks the opened folder: a real folder, not a link to one, owned by `user`.
Status check_folder(HANDLE folder, const std::filesystem::path& path, PSID user) {
  if (auto real = check_real_folder(folder, path); !real) return real;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = ::GetSecurityInfo(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                       nullptr, &descriptor);
  if (read != ERROR_SUCCESS) return fail(win32_error(read).context(text_of(path)));
  // The owner SID points into the descriptor, so the descriptor is freed only after EqualSid has
  // used it.
  const LocalSecurityDescriptor owned(descriptor);
  if (!::EqualSid(owner, user)) {
    return fail(text_of(path) + " belongs to " + sid_text(owner) + ", not to the session's user (" + sid_text(user) +
                ")");
  }
  return {};
}

// One name inside a folder: no path, no drive, nothing that leads elsewhere.
bool is_single_name(const std::string& name) {
  // The view's length of four keeps the NUL in the set, so a name with an embedded NUL is refused;
  // for example, notes.txt passes, while a\b, c:x, .., . and an empty name fail.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

// Removes a temporary file that will not take the file's place.
void discard(const std::filesystem::path& temporary) { ::DeleteFileW(temporary.c_str()); }

}  // namespace

std::unexpected<UserFileFailure> UserFileWriter::failed(Error error) const {
  // step_ is loaded atomically because the waiting thread reads it as well.
  return std::unexpected(UserFileFailure{.step = step_.load(), .error = std::move(error)});
}

std::expected<void, UserFileFailure> UserFileWriter::run() {
  if (!is_single_name(file_.folder) || !is_single_name(file_.name)) {
    return failed(win32_error(ERROR_INVALID_NAME));
  }
  step_ = UserFileStep::act_as_user;
  HANDLE raw_token = nullptr;
  if (!::WTSQueryUserToken(session_.id, &raw_token)) {
    return failed(Error("WTSQueryUserToken(" + std::to_string(session_.id) + "): " + error_text(::GetLastError())));
  }
  const UniqueHandle token(raw_token);
  // The impersonation covers all of write_as_user and ends when run returns, whatever the outcome.
  const Impersonation impersonation(token.get());
  if (!impersonation.active()) return failed(last_error());
  return write_as_user(token.get());
}

std::expected<void, UserFileFailure> UserFileWriter::write_as_user(HANDLE token) {
  step_ = UserFileStep::find_app_data;
  const auto app_data = local_app_data(token);
  if (!app_data) return failed(app_data.error());
  step_ = UserFileStep::open_folder;
  const auto folder = open_private_folder(*app_data, token);
  // open_private_folder has already recorded its step in the failure, so the failure is passed on
  // as it is.
  if (!folder) return std::unexpected(folder.error());
  return replace_in(*folder);
}

std::expected<std::filesystem::path, UserFileFailure> UserFileWriter::open_private_folder(
    const std::filesystem::path& app_data, HANDLE token) {
  const std::filesystem::path path = app_data / to_wide(file_.folder);
  const auto security = private_folder_security();
  if (!security) return failed(security.error());
  SECURITY_ATTRIBUTES attributes{
      .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = security->get(), .bInheritHandle = FALSE};
  // An existing folder is not an error; it goes through the same checks below as a new one.
  if (!::CreateDirectoryW(path.c_str(), &attributes) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return failed(last_error().context(text_of(path)));
  }
  // The checks and the access-list change below act on this handle, so they apply to the object
  // that was opened, not to whatever the path names later.
  const auto folder = open_without_following(path, READ_CONTROL | WRITE_DAC | FILE_LIST_DIRECTORY);
  if (!folder) return failed(folder.error());
  const auto user = token_information(token, TokenUser);
  if (!user) return failed(user.error());
  // The TokenUser buffer starts with a TOKEN_USER, whose SID must match the folder's owner.
  if (auto checked = check_folder(folder->get(), path, reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid);
      !checked) {
    return failed(checked.error());
  }
  // Private to the user, whatever it was before.
  if (auto replaced = replace_access_list(folder->get(), *security); !replaced) {
    return failed(std::move(replaced.error()).context(text_of(path)));
  }
  return path;
}

std::expected<void, UserFileFailure> UserFileWriter::replace_in(const std::filesystem::path& folder) {
  // A new file under a new name: whatever lies in the folder already is never opened.
  step_ = UserFileStep::create_temporary;
  const std::filesystem::path temporary = folder / to_wide(unique_temporary_name(file_.name));
  // CREATE_NEW fails if the name exists, and with no sharing nothing else can open the file while
  // it is being written.
  UniqueHandle out(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out.valid()) return failed(last_error().context(text_of(temporary)));
  BY_HANDLE_FILE_INFORMATION info{};
  // The file is checked by its handle: it is written only if it is a plain disk file, neither a
  // folder nor a reparse point.
  if (::GetFileType(out.get()) != FILE_TYPE_DISK || !::GetFileInformationByHandle(out.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    // The handle is closed before the delete so that the delete can go through.
    out.reset();
    discard(temporary);
    return failed(Error(text_of(temporary) + " is not a plain file of the session's user"));
  }

  step_ = UserFileStep::write_temporary;
  std::string_view rest = file_.content;
  // WriteFile may write less than was asked, so the loop continues from where it stopped; a failed
  // call breaks out with rest still non-empty.
  while (!rest.empty()) {
    DWORD written = 0;
    if (!::WriteFile(out.get(), rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr)) break;
    rest.remove_prefix(written);
  }
  if (!rest.empty() || !::FlushFileBuffers(out.get())) {
    // The error is taken before closing and deleting, since those calls could change the last
    // error.
    const Error error = last_error();
    out.reset();
    discard(temporary);
    return failed(error);
  }
  // The file was opened without sharing, so it is closed before the rename.
  out.reset();

  // Renamed over the old file: there is never a moment without one.
  step_ = UserFileStep::replace;
  const std::filesystem::path target = folder / to_wide(file_.name);
  if (auto renamed = rename_replace(temporary, target); !renamed) {
    // If the rename fails, the temporary file is deleted instead of being left in the folder.
    discard(temporary);
    return failed(std::move(renamed.error()));
  }
  return {};
}

}  // namespace qor::platform::windows_impl
