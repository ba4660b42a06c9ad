// The service control manager: the dispatcher that runs the service, the control handler and
// the status reports.
#include <windows.h>

#include <string>

#include "qor/platform/service_status.h"
#include "qor/platform/windows/stop_requests.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

// The dispatcher calls the service's entry without any context of ours; one service per process.
struct ServiceEntry {
  // The dispatcher table points into this buffer. Keeping it in the static entry keeps it alive
  // while the dispatcher runs, and connect_service_manager reads it later.
  std::wstring name;
  // Points at run_as_service's argument, so it is valid only while that call blocks in the
  // dispatcher.
  const std::function<int()>* body = nullptr;
  int exit_status = 0;
};
ServiceEntry& service_entry() {
  static ServiceEntry entry;
  return entry;
}

// Runs on a thread the dispatcher starts. The body's result is stored so run_as_service can return
// it once the dispatcher ends.
void WINAPI service_main(DWORD /*argc*/, wchar_t** /*argv*/) {
  ServiceEntry& entry = service_entry();
  entry.exit_status = (*entry.body)();
}

// Stop and shutdown become a terminate request to the live watchers. Interrogate needs nothing
// beyond NO_ERROR. Any other control is reported as not handled.
DWORD WINAPI on_control(DWORD control, DWORD /*event_type*/, void* /*event_data*/, void* /*context*/) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      windows_impl::deliver_stop_request(StopRequest::terminate);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

class ScmStatusReporter final : public ServiceStatusReporter {
 public:
  explicit ScmStatusReporter(SERVICE_STATUS_HANDLE handle) : handle_(handle) {}

  // The 10000 ms wait hint tells the manager how long to allow before the next status arrives.
  Status report_start_pending() override { return report(SERVICE_START_PENDING, 0, 10000); }
  // Only the running state accepts stop and shutdown; the pending and stopped reports accept no
  // controls.
  Status report_running() override { return report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN, 0); }
  Status report_stopped() override { return report(SERVICE_STOPPED, 0, 0); }

 private:
  Status report(DWORD state, DWORD controls, DWORD wait_hint) {
    SERVICE_STATUS status{.dwServiceType = SERVICE_WIN32_OWN_PROCESS,
                          .dwCurrentState = state,
                          .dwControlsAccepted = controls,
                          .dwWin32ExitCode = NO_ERROR,
                          .dwServiceSpecificExitCode = 0,
                          .dwCheckPoint = 0,
                          .dwWaitHint = wait_hint};
    if (!::SetServiceStatus(handle_, &status)) return fail(windows_impl::last_error().context("SetServiceStatus"));
    return {};
  }

  SERVICE_STATUS_HANDLE handle_;
};

}  // namespace

Result<int> run_as_service(std::string_view name, const std::function<int()>& body) {
  ServiceEntry& entry = service_entry();
  entry.name = windows_impl::to_wide(name);
  entry.body = &body;
  // The table ends with an all-null entry, as the dispatcher requires.
  SERVICE_TABLE_ENTRYW table[] = {{entry.name.data(), &service_main}, {nullptr, nullptr}};
  // Blocks until the service has stopped, and fails when the process was not started by the
  // service manager.
  if (!::StartServiceCtrlDispatcherW(table)) {
    return fail(windows_impl::last_error().context("StartServiceCtrlDispatcherW"));
  }
  return entry.exit_status;
}

Result<std::unique_ptr<ServiceStatusReporter>> connect_service_manager() {
  // Uses the name stored by run_as_service, so it has to be called from within the body.
  const SERVICE_STATUS_HANDLE handle =
      ::RegisterServiceCtrlHandlerExW(service_entry().name.c_str(), &on_control, nullptr);
  if (handle == nullptr) return fail(windows_impl::last_error().context("RegisterServiceCtrlHandlerExW"));
  return std::make_unique<ScmStatusReporter>(handle);
}

}  // namespace qor::platform
