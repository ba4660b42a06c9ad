#include <string>

#include "qor/platform/service_tool.h"
#include "qor/platform/tool_runner.h"

namespace qor::platform {
namespace {

// The product's services are systemd units of the same name.
std::string unit_of(std::string_view service) { return std::string(service) + ".service"; }

std::string first_output_line(const std::string& output) { return output.substr(0, output.find_first_of("\r\n")); }

}  // namespace

std::string_view service_tool_name() { return "systemctl"; }

Result<bool> service_installed(std::string_view service) {
  auto outcome = run_tool("systemctl", {"show", "--property=LoadState", "--value", unit_of(service)}, true);
  if (!outcome) return fail(std::move(outcome.error()));
  // systemd answers "not-found" for a unit it does not know; no answer means no systemd to ask.
  const std::string state = first_output_line(outcome->output);
  return outcome->exit_status == 0 && !state.empty() && state != "not-found";
}

Result<ServiceStartReport> start_service(std::string_view service) {
  // No password prompt: the request is allowed without one or it fails.
  auto outcome = run_tool("systemctl", {"start", "--no-ask-password", unit_of(service)}, true);
  if (!outcome) return fail(std::move(outcome.error()));
  // A running unit is left as it is and the tool still succeeds.
  return ServiceStartReport{
      .started = outcome->exit_status == 0, .exit_status = outcome->exit_status, .output = outcome->output};
}

}  // namespace qor::platform
