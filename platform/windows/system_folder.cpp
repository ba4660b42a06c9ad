#include "qor/platform/system_folder.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "qor/platform/windows/folder_security.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

using windows_impl::LocalSecurityDescriptor;
using windows_impl::text_of;
using windows_impl::UniqueHandle;

constexpr DWORD kTakeOverAccess = READ_CONTROL | WRITE_DAC | WRITE_OWNER;

struct FindCloser {
  void operator()(HANDLE search) const { ::FindClose(search); }
};

struct FolderEntry {
  std::wstring name;
  DWORD attributes = 0;
};

// What `folder` holds (without "." and ".."), listed before any of it is touched.
Result<std::vector<FolderEntry>> entries_of(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW found{};
  HANDLE raw = ::FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (raw == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<FolderEntry>{};
    return fail(windows_impl::last_error().context("list " + text_of(folder)));
  }
  const std::unique_ptr<void, FindCloser> search(raw);
  std::vector<FolderEntry> entries;
  do {
    const std::wstring_view name(found.cFileName);
    if (name != L"." && name != L"..") entries.push_back({std::wstring(name), found.dwFileAttributes});
  } while (::FindNextFileW(raw, &found));
  if (::GetLastError() != ERROR_NO_MORE_FILES) return fail(windows_impl::last_error().context("list " + text_of(folder)));
  return entries;
}

// The account this process gives what it creates (SYSTEM for the service).
Result<std::vector<std::byte>> default_owner() {
  HANDLE raw_token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
    return fail(windows_impl::last_error().context("OpenProcessToken"));
  }
  const UniqueHandle token(raw_token);
  return windows_impl::token_information(token.get(), TokenOwner);
}

// Makes a folder tree ours: every folder and file gets one security and one owner, and links
// found inside are removed, never followed. Someone else's owner could give the rights back to
// itself, so the owner changes as well.
class TreeTakeOver {
 public:
  TreeTakeOver(const LocalSecurityDescriptor& security, PSID owner) : security_(security), owner_(owner) {}

  Status folder(const std::filesystem::path& path) const {
    const auto opened = windows_impl::open_without_following(path, kTakeOverAccess);
    if (!opened) return fail(opened.error());
    if (auto real = windows_impl::check_real_folder(opened->get(), path); !real) return real;
    // The folder first: once it is ours, nobody else can add to what is listed below.
    if (auto replaced = replace(opened->get(), path); !replaced) return replaced;
    const auto entries = entries_of(path);
    if (!entries) return fail(entries.error());
    for (const auto& entry : *entries) {
      if (auto taken = this->entry(path / entry.name, entry.attributes); !taken) return taken;
    }
    return {};
  }

 private:
  Status entry(const std::filesystem::path& path, DWORD attributes) const {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return remove_link(path, attributes);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return folder(path);
    return file(path);
  }

  Status file(const std::filesystem::path& path) const {
    const auto opened = windows_impl::open_without_following(path, kTakeOverAccess);
    if (!opened) return fail(opened.error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(opened->get(), &info)) {
      return fail(windows_impl::last_error().context(text_of(path)));
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return fail(text_of(path) + " became a link");
    return replace(opened->get(), path);
  }

  // The link itself goes; what it leads to stays untouched.
  static Status remove_link(const std::filesystem::path& path, DWORD attributes) {
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(path.c_str()) != FALSE
                                                                      : ::DeleteFileW(path.c_str()) != FALSE;
    if (!removed) return fail(windows_impl::last_error().context("remove the link " + text_of(path)));
    return {};
  }

  Status replace(HANDLE object, const std::filesystem::path& path) const {
    if (auto replaced = windows_impl::replace_access_list(object, security_, owner_); !replaced) {
      return fail(std::move(replaced.error()).context("secure " + text_of(path)));
    }
    return {};
  }

  const LocalSecurityDescriptor& security_;
  PSID owner_;
};

}  // namespace

Status secure_system_folder(const std::filesystem::path& folder, FolderReaders readers) {
  const auto security = windows_impl::system_folder_security(readers == FolderReaders::users_too);
  if (!security) return fail(security.error());
  // The parents are not ours to change (the program data folder on a real system).
  std::error_code ignored;
  std::filesystem::create_directories(folder.parent_path(), ignored);
  SECURITY_ATTRIBUTES attributes{
      .nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = security->get(), .bInheritHandle = FALSE};
  if (!::CreateDirectoryW(folder.c_str(), &attributes) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    return fail(windows_impl::last_error().context("create " + text_of(folder)));
  }
  const auto owner = default_owner();
  if (!owner) return fail(owner.error());
  return TreeTakeOver(*security, reinterpret_cast<const TOKEN_OWNER*>(owner->data())->Owner).folder(folder);
}

}  // namespace qor::platform
