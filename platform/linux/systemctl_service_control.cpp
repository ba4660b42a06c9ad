/*
 * Drives systemd services through the systemctl tool. request_stop asks for a stop with --no-block
 * and start requests a start; run discards the output and fails only when run_tool does, whatever
 * the exit status. query captures the output of "is-active" and maps its first line to stopped,
 * unknown or running.
 */
#include <string>

#include "qor/platform/service_control.h"
#include "qor/platform/tool_runner.h"

namespace qor::platform {
namespace {

// The service manager is systemd, driven through its command-line tool.
class SystemctlServiceControl final : public ServiceControl {
 public:
  Status request_stop(std::string_view service) override { return run({"stop", "--no-block", std::string(service)}); }

  Result<ServiceQuery> query(std::string_view service) override {
    // Only the printed state is used; is-active's exit status, nonzero for inactive units, plays
    // no part.
    auto outcome = run_tool("systemctl", {"is-active", std::string(service)}, true);
    if (!outcome) return fail(std::move(outcome.error()));
    const std::string state = first_line(outcome->output);
    if (state == "inactive" || state == "failed") return ServiceQuery::stopped;
    // Empty output is treated like "unknown", so a tool that printed nothing gives no definite
    // state.
    if (state.empty() || state == "unknown") return ServiceQuery::unknown;
    return ServiceQuery::running;  // active, activating, deactivating, reloading
  }

  Status start(std::string_view service) override { return run({"start", std::string(service)}); }

 private:
  static Status run(const std::vector<std::string>& arguments) {
    auto outcome = run_tool("systemctl", arguments, false);
    if (!outcome) return fail(std::move(outcome.error()));
    return {};
  }

  static std::string first_line(const std::string& output) {
    // Cuts at the first CR or LF; output without either is returned whole.
    const auto end = output.find_first_of("\r\n");
    return output.substr(0, end);
  }
};

}  // namespace

std::unique_ptr<ServiceControl> make_system_service_control() { return std::make_unique<SystemctlServiceControl>(); }

}  // namespace qor::platform
