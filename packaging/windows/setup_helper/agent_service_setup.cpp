/*
 * Installs, stops and removes the agent's Windows service through the service control manager.
 * install runs create_or_update, set_recovery, set_security and start in that order, on one handle
 * opened with the access all of them need. stop and remove open the service themselves and treat a
 * missing one as done. Every start and stop ends in wait_for, which polls the state through
 * wait_until until it settles or kStateChangeLimit runs out. Each failure carries the system's
 * error and a phrase naming the step.
 */
#include "agent_service_setup.h"

#include <array>
#include <thread>

#include "qor/platform/windows/folder_security.h"
#include "qor/platform/windows/win_text.h"

namespace qor::setup {
namespace {

using platform::windows_impl::last_error;
using platform::windows_impl::quote_argument;
using platform::windows_impl::to_utf8;
using platform::windows_impl::win32_error;

constexpr const wchar_t* kDisplayName = L"QOR Agent";
constexpr const wchar_t* kDescription = L"QOR VPN: the tunnel, the kill switch and updates for the desktop app.";

// Restarts after a failure: twice quickly, then after a minute; the count starts again after a
// day without failures.
constexpr DWORD kFailureCountReset = 24 * 60 * 60;
// Delays are in milliseconds, 5 s, 5 s, then 60 s, while kFailureCountReset is in seconds.
constexpr std::array<SC_ACTION, 3> kRestarts = {SC_ACTION{SC_ACTION_RESTART, 5'000}, SC_ACTION{SC_ACTION_RESTART, 5'000},
                                                SC_ACTION{SC_ACTION_RESTART, 60'000}};
// Who may do what with the service: the system's defaults, and interactive users may also start it
// (RP), for the desktop app starts the agent when its pipe is missing. Nobody but SYSTEM and the
// administrators may stop, change or delete it.
constexpr const wchar_t* kServiceSecurity =
    L"D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWRPLOCRRC;;;IU)(A;;CCLCSWLOCRRC;;;SU)";

// How often a wait for a state change asks again.
constexpr std::chrono::milliseconds kStatePoll{200};

// The result gives dwCurrentState to the waits and dwWin32ExitCode to the start failure message.
Result<SERVICE_STATUS_PROCESS> status_of(const ServiceHandle& service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                              &needed)) {
    return fail(last_error().context("query the service's state"));
  }
  return status;
}

}  // namespace

Result<ServiceHandle> AgentServiceSetup::open_manager() const {
  ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE));
  if (!manager) return fail(last_error().context("open the service control manager"));
  return manager;
}

Result<ServiceHandle> AgentServiceSetup::open_service(const ServiceHandle& manager, DWORD access) const {
  ServiceHandle service(::OpenServiceW(manager.get(), name_.c_str(), access));
  // A missing service is no error: the empty handle comes back as success, and callers test it to
  // choose between creating and updating, or to return early.
  if (!service && ::GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
    return fail(last_error().context("open the service " + to_utf8(name_)));
  }
  return service;
}

// Each step ends the chain at its first failure; start comes last, so the service is started only
// after its description, restarts and access list are set.
Status AgentServiceSetup::install(const std::filesystem::path& program) {
  auto manager = open_manager();
  if (!manager) return fail(manager.error());
  auto service = create_or_update(*manager, program);
  if (!service) return fail(service.error());
  if (auto recovery = set_recovery(*service); !recovery) return recovery;
  if (auto secured = set_security(*service); !secured) return secured;
  return start(*service);
}

Result<ServiceHandle> AgentServiceSetup::create_or_update(const ServiceHandle& manager,
                                                          const std::filesystem::path& program) const {
  // Quoted: the path has spaces, and unquoted the system would try each prefix of it as a program.
  const std::wstring command_line = quote_argument(program.wstring());
  // One mask serves all of install's steps: change config for reconfiguring and recovery,
  // WRITE_DAC for set_security, and start plus query status for start and its wait.
  constexpr DWORD kAccess = SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS | WRITE_DAC;
  auto existing = open_service(manager, kAccess);
  if (!existing) return fail(existing.error());
  // An existing service gets the same type, start mode, command line, account and display name as
  // a new one; the null arguments leave its load order group, tag and dependencies unchanged.
  if (*existing) {
    if (!::ChangeServiceConfigW(existing->get(), SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                command_line.c_str(), nullptr, nullptr, nullptr, L"LocalSystem", L"", kDisplayName)) {
      return fail(last_error().context("reconfigure the service " + to_utf8(name_)));
    }
    return std::move(*existing);
  }
  // A null account runs the new service as LocalSystem, the same account the update path sets.
  ServiceHandle created(::CreateServiceW(manager.get(), name_.c_str(), kDisplayName, kAccess, SERVICE_WIN32_OWN_PROCESS,
                                         SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command_line.c_str(), nullptr,
                                         nullptr, nullptr, nullptr, nullptr));
  if (!created) return fail(last_error().context("create the service " + to_utf8(name_)));
  return created;
}

Status AgentServiceSetup::set_security(const ServiceHandle& service) const {
  const auto security = platform::windows_impl::security_from_sddl(kServiceSecurity);
  if (!security) return fail(security.error());
  if (!::SetServiceObjectSecurity(service.get(), DACL_SECURITY_INFORMATION, security->get())) {
    return fail(last_error().context("set who may start the service"));
  }
  return {};
}

Status AgentServiceSetup::set_recovery(const ServiceHandle& service) const {
  // The description is copied into a writable string because the structure takes a non-const
  // pointer; the copy of kRestarts below has the same reason.
  std::wstring description = kDescription;
  SERVICE_DESCRIPTIONW described{.lpDescription = description.data()};
  if (!::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &described)) {
    return fail(last_error().context("describe the service"));
  }
  std::array<SC_ACTION, kRestarts.size()> actions = kRestarts;
  SERVICE_FAILURE_ACTIONSW failure{.dwResetPeriod = kFailureCountReset,
                                   .lpRebootMsg = nullptr,
                                   .lpCommand = nullptr,
                                   .cActions = static_cast<DWORD>(actions.size()),
                                   .lpsaActions = actions.data()};
  if (!::ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) {
    return fail(last_error().context("set the service's restarts"));
  }
  return {};
}

Status AgentServiceSetup::start(const ServiceHandle& service) const {
  // An already running service is accepted, so installing over a running agent still succeeds and
  // only waits for the running state.
  if (!::StartServiceW(service.get(), 0, nullptr) && ::GetLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    return fail(last_error().context("start the service " + to_utf8(name_)));
  }
  return wait_for(service, SERVICE_RUNNING);
}

Status AgentServiceSetup::stop() {
  auto manager = open_manager();
  if (!manager) return fail(manager.error());
  auto service = open_service(*manager, SERVICE_STOP | SERVICE_QUERY_STATUS);
  if (!service) return fail(service.error());
  if (!*service) return {};
  return stop(*service);
}

Status AgentServiceSetup::stop(const ServiceHandle& service) const {
  SERVICE_STATUS status{};
  // A refused stop is one of three cases: the service is not running (done), it is starting or
  // stopping (wait and perhaps ask again), or any other error (fail).
  if (!::ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_SERVICE_NOT_ACTIVE) return {};
    if (code != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) return fail(win32_error(code).context("stop the service " + to_utf8(name_)));
    // Still starting, or already stopping: wait until it runs or has stopped, and ask again if it runs.
    const auto settled = wait_until(
        service, [](DWORD state) { return state == SERVICE_RUNNING || state == SERVICE_STOPPED; }, "start or stop");
    if (!settled) return fail(settled.error());
    if (settled->dwCurrentState == SERVICE_STOPPED) return {};
    // Not active here means the service stopped between the state read and this second request;
    // the wait below then sees SERVICE_STOPPED at once.
    if (!::ControlService(service.get(), SERVICE_CONTROL_STOP, &status) && ::GetLastError() != ERROR_SERVICE_NOT_ACTIVE) {
      return fail(last_error().context("stop the service " + to_utf8(name_)));
    }
  }
  return wait_for(service, SERVICE_STOPPED);
}

Status AgentServiceSetup::remove() {
  auto manager = open_manager();
  if (!manager) return fail(manager.error());
  auto service = open_service(*manager, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
  if (!service) return fail(service.error());
  if (!*service) return {};
  // The service is stopped before deletion. A service already marked for deletion counts as
  // deleted.
  if (auto stopped = stop(*service); !stopped) return stopped;
  if (!::DeleteService(service->get()) && ::GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
    return fail(last_error().context("delete the service " + to_utf8(name_)));
  }
  return {};
}

Status AgentServiceSetup::wait_for(const ServiceHandle& service, DWORD wanted) const {
  // While starting, SERVICE_STOPPED also ends the wait, so a service that exits during its start
  // fails at once with its exit code instead of after the full 30 s.
  const bool starting = wanted == SERVICE_RUNNING;
  const auto status = wait_until(
      service, [&](DWORD state) { return state == wanted || (starting && state == SERVICE_STOPPED); },
      starting ? "start" : "stop");
  if (!status) return fail(status.error());
  if (status->dwCurrentState != wanted) {
    return fail("the service " + to_utf8(name_) + " stopped while starting (exit code " +
                std::to_string(status->dwWin32ExitCode) + ")");
  }
  return {};
}

Result<SERVICE_STATUS_PROCESS> AgentServiceSetup::wait_until(const ServiceHandle& service,
                                                             const std::function<bool(DWORD)>& reached,
                                                             std::string_view goal) const {
  // The deadline is fixed once before the first query, so the whole wait lasts about
  // kStateChangeLimit: with 200 ms between queries, roughly 150 queries in 30 s.
  const auto deadline = std::chrono::steady_clock::now() + kStateChangeLimit;
  for (;;) {
    auto status = status_of(service);
    // A failed query ends the wait with its error. The state is checked before the deadline, so a
    // state reached just at the limit still counts.
    if (!status || reached(status->dwCurrentState)) return status;
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail("the service " + to_utf8(name_) + " did not " + std::string(goal) + " within " +
                  std::to_string(kStateChangeLimit.count()) + " s");
    }
    std::this_thread::sleep_for(kStatePoll);
  }
}

}  // namespace qor::setup
