// The taskbar's jump list: the app's identity and its "Отключить VPN" task.
#include "core/platform/jump_list_tasks.h"

#include <windows.h>
// After windows.h, whose definitions these need.
#include <objbase.h>
#include <shobjidl.h>
// After propsys.h, which defines what these use.
#include <propsys.h>
#include <propkey.h>
#include <propvarutil.h>

#include <QDir>
#include <QFileInfo>

#include "core/platform/shell_task_link.h"

namespace qor::client {

namespace {

using Microsoft::WRL::ComPtr;

const QString kDisconnectTitle = QStringLiteral("Отключить VPN");
const QString kDisconnectArguments = QStringLiteral("--command disconnect");

// Formats a step's failure with its HRESULT as eight hex digits, so E_FAIL at the last step reads
// "jump list: commit the list failed (0x80004005)".
std::unexpected<QString> failed(const char* step, HRESULT result) {
  return std::unexpected(QStringLiteral("jump list: %1 failed (0x%2)")
                             .arg(QLatin1String(step))
                             .arg(static_cast<quint32>(result), 8, 16, QLatin1Char('0')));
}

// COM for this thread while the list is written; Qt's GUI thread usually has it already.
class ComApartment {
 public:
  // CoInitializeEx returns S_OK on a fresh thread and S_FALSE when the thread already has this
  // apartment; both count as SUCCEEDED, and each needs its own CoUninitialize, which the
  // destructor gives.
  ComApartment() : _result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    // RPC_E_CHANGED_MODE is not SUCCEEDED, so a thread already in the multithreaded apartment is
    // left as it was.
    if (SUCCEEDED(_result)) ::CoUninitialize();
  }
  // A thread in the other kind of apartment can still use the objects below.
  bool usable() const { return SUCCEEDED(_result) || _result == RPC_E_CHANGED_MODE; }
  HRESULT result() const { return _result; }

 private:
  HRESULT _result;
};

}  // namespace

std::expected<ComPtr<IShellLinkW>, QString> makeShellTaskLink(const QString& program, const QString& arguments,
                                                              const QString& title) {
  ComPtr<IShellLinkW> link;
  if (const HRESULT made = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(link.GetAddressOf()));
      FAILED(made)) {
    return failed("create a shell link", made);
  }
  // These wide strings live until the function returns because the link's setters receive pointers
  // into them.
  const std::wstring path = QDir::toNativeSeparators(program).toStdWString();
  // The task starts in the program's own folder.
  const std::wstring folder = QDir::toNativeSeparators(QFileInfo(program).absolutePath()).toStdWString();
  const std::wstring args = arguments.toStdWString();
  if (const HRESULT set = link->SetPath(path.c_str()); FAILED(set)) return failed("set the task's program", set);
  if (const HRESULT set = link->SetArguments(args.c_str()); FAILED(set)) return failed("set the task's arguments", set);
  if (const HRESULT set = link->SetWorkingDirectory(folder.c_str()); FAILED(set)) return failed("set the task's folder", set);
  // Icon index 0 of the program file itself, so the task shows the app's icon.
  if (const HRESULT set = link->SetIconLocation(path.c_str(), 0); FAILED(set)) return failed("set the task's icon", set);
  // The title a task shows is the link's title property.
  ComPtr<IPropertyStore> properties;
  // The property store is the same link object, reached through QueryInterface.
  if (const HRESULT got = link.As(&properties); FAILED(got)) return failed("reach the task's properties", got);
  PROPVARIANT value;
  const std::wstring text = title.toStdWString();
  if (const HRESULT made = ::InitPropVariantFromString(text.c_str(), &value); FAILED(made)) {
    return failed("make the task's title", made);
  }
  // The PROPVARIANT is cleared before the result is checked, so its string is freed on both the
  // failing and the succeeding path.
  const HRESULT titled = properties->SetValue(PKEY_Title, value);
  ::PropVariantClear(&value);
  if (FAILED(titled)) return failed("set the task's title", titled);
  // Without Commit the title set above is not kept in the link.
  if (const HRESULT committed = properties->Commit(); FAILED(committed)) return failed("keep the task's title", committed);
  return link;
}

namespace {

// The list's tasks: one, taking the VPN down.
std::expected<ComPtr<IObjectArray>, QString> userTasks(const QString& program) {
  ComPtr<IObjectCollection> tasks;
  if (const HRESULT made = ::CoCreateInstance(CLSID_EnumerableObjectCollection, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_PPV_ARGS(tasks.GetAddressOf()));
      FAILED(made)) {
    return failed("create the task collection", made);
  }
  auto disconnect = makeShellTaskLink(program, kDisconnectArguments, kDisconnectTitle);
  // The link's own error text passes through unchanged.
  if (!disconnect) return std::unexpected(disconnect.error());
  if (const HRESULT added = tasks->AddObject(disconnect->Get()); FAILED(added)) return failed("add the task", added);
  ComPtr<IObjectArray> array;
  // AddUserTasks takes an IObjectArray, which the collection also implements.
  if (const HRESULT got = tasks.As(&array); FAILED(got)) return failed("reach the tasks", got);
  return array;
}

}  // namespace

std::expected<void, QString> JumpListTasks::publish(const QString& program) {
  // The identity is set before COM and before the first window, so the windows and the list
  // created afterwards share it.
  if (const HRESULT set = ::SetCurrentProcessExplicitAppUserModelID(kAppUserModelId); FAILED(set)) {
    return failed("set the app's identity", set);
  }
  // Declared before `list`, so the list is released before this destructor can leave COM.
  const ComApartment apartment;
  if (!apartment.usable()) return failed("start COM", apartment.result());
  ComPtr<ICustomDestinationList> list;
  if (const HRESULT made = ::CoCreateInstance(CLSID_DestinationList, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(list.GetAddressOf()));
      FAILED(made)) {
    return failed("create the list", made);
  }
  // Ties the list to the same identity set above.
  if (const HRESULT set = list->SetAppID(kAppUserModelId); FAILED(set)) return failed("name the list's app", set);
  UINT slots = 0;
  ComPtr<IObjectArray> removedByUser;
  // BeginList must come before AddUserTasks; the slot count and the items the user removed are
  // required outputs that a list of one task does not use.
  if (const HRESULT begun = list->BeginList(&slots, IID_PPV_ARGS(removedByUser.GetAddressOf())); FAILED(begun)) {
    return failed("begin the list", begun);
  }
  const auto tasks = userTasks(program);
  // When the tasks could not be built AddUserTasks is never called; the branch below then reports
  // the tasks' own error rather than E_FAIL.
  const HRESULT added = tasks ? list->AddUserTasks(tasks->Get()) : E_FAIL;
  if (!tasks || FAILED(added)) {
    // AbortList drops the begun list, so the list already on the taskbar stays as it was.
    list->AbortList();
    return tasks ? failed("add the tasks to the list", added) : std::unexpected(tasks.error());
  }
  // CommitList is the step that makes the new list visible on the taskbar.
  if (const HRESULT committed = list->CommitList(); FAILED(committed)) return failed("commit the list", committed);
  return {};
}

}  // namespace qor::client
