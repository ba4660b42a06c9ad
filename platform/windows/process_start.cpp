/*
 * Starts child processes that inherit only the standard handles they are given: those handles go
 * into a thread-attribute list, which CreateProcessW receives through an extended startup block,
 * with the command line quoted argument by argument. Helpers open the NUL device and make
 * inheritable copies, so callers have handles fit to pass.
 */
#include "qor/platform/windows/process_start.h"

#include <algorithm>
#include <memory>

#include "qor/platform/windows/win_text.h"

namespace qor::platform::windows_impl {
namespace {

// The attribute list that names the handles a child inherits.
class HandleListAttribute {
 public:
  // A first call only reports the size the list needs; that many bytes are allocated and one
  // attribute slot is initialized. Any failure leaves the list null, which start_process reports.
  // The handles are kept as a member because the list points at their storage for as long as it
  // exists.
  explicit HandleListAttribute(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_ = std::make_unique<unsigned char[]>(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    // With no handles no attribute is set, and start_process then turns inheritance off entirely.
    if (!handles_.empty() &&
        !::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  HandleListAttribute(const HandleListAttribute&) = delete;
  HandleListAttribute& operator=(const HandleListAttribute&) = delete;
  ~HandleListAttribute() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<unsigned char[]> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

std::wstring command_line(const std::filesystem::path& program, std::span<const std::string> arguments) {
  std::wstring line = quote_argument(program.wstring());
  for (const std::string& argument : arguments) line += L" " + quote_argument(to_wide(argument));
  return line;
}

Result<PROCESS_INFORMATION> start_process(const std::filesystem::path& program, std::span<const std::string> arguments,
                                          const StandardHandles& handles, DWORD flags,
                                          const std::filesystem::path& working_folder) {
  std::vector<HANDLE> inherited;
  // Null handles are skipped and repeats dropped, since output and error may be one handle: input
  // null with output and error both H gives a list of just H.
  for (HANDLE handle : {handles.input, handles.output, handles.error}) {
    if (handle != nullptr && std::find(inherited.begin(), inherited.end(), handle) == inherited.end()) {
      inherited.push_back(handle);
    }
  }
  const HandleListAttribute attribute(inherited);
  if (attribute.get() == nullptr) return fail(last_error().context("handle list"));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  if (!inherited.empty()) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = handles.input;
    startup.StartupInfo.hStdOutput = handles.output;
    startup.StartupInfo.hStdError = handles.error;
  }
  startup.lpAttributeList = attribute.get();

  const std::wstring application = program.wstring();
  // CreateProcessW may write into the command line, so it gets a mutable copy; the program is also
  // passed as the application name, so no search for it takes place.
  std::wstring line = command_line(program, arguments);
  const std::wstring folder = working_folder.wstring();
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                        flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, folder.empty() ? nullptr : folder.c_str(),
                        &startup.StartupInfo, &started)) {
    return fail(last_error());
  }
  return started;
}

Result<UniqueHandle> open_null_device() {
  SECURITY_ATTRIBUTES inheritable{.nLength = sizeof(SECURITY_ATTRIBUTES), .lpSecurityDescriptor = nullptr, .bInheritHandle = TRUE};
  UniqueHandle device(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!device.valid()) return fail(last_error().context("open NUL"));
  return device;
}

Result<UniqueHandle> inheritable_copy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
    return fail(last_error());
  }
  return UniqueHandle(copy);
}

}  // namespace qor::platform::windows_impl
