// The service tool as the desktop app runs it: sc.exe, looked up on PATH like every tool.
#include <string>

#include "qor/platform/service_tool.h"
#include "qor/platform/tool_runner.h"

namespace qor::platform {
namespace {

// sc.exe's exit code when the service was running before the start request.
constexpr int kAlreadyRunning = 1056;  // ERROR_SERVICE_ALREADY_RUNNING

}  // namespace

std::string_view service_tool_name() { return "sc.exe"; }

Result<bool> service_installed(std::string_view service) {
  auto outcome = run_tool("sc.exe", {"query", std::string(service)}, false);
  if (!outcome) return fail(std::move(outcome.error()));
  return outcome->exit_status == 0;
}

Result<ServiceStartReport> start_service(std::string_view service) {
  auto outcome = run_tool("sc.exe", {"start", std::string(service)}, true);
  if (!outcome) return fail(std::move(outcome.error()));
  return ServiceStartReport{.started = outcome->exit_status == 0 || outcome->exit_status == kAlreadyRunning,
                            .exit_status = outcome->exit_status,
                            .output = outcome->output};
}

}  // namespace qor::platform
