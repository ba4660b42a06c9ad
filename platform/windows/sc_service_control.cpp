/*
 * Implements ServiceControl by running sc.exe. Stop and start succeed whenever the tool could be
 * run, whatever its exit status. Query captures the tool's output and reads the service's state
 * from it. The factory at the end is the only way out of this file to the implementation.
 */
#include <string>

#include "qor/platform/service_control.h"
#include "qor/platform/tool_runner.h"

namespace qor::platform {
namespace {

// The service control manager, driven through sc.exe.
class ScServiceControl final : public ServiceControl {
 public:
  Status request_stop(std::string_view service) override { return run({"stop", std::string(service)}); }

  Result<ServiceQuery> query(std::string_view service) override {
    auto outcome = run_tool("sc.exe", {"query", std::string(service)}, true);
    if (!outcome) return fail(std::move(outcome.error()));
    // sc.exe prints a service record only for a service it knows.
    if (outcome->output.find("STOPPED") != std::string::npos) return ServiceQuery::stopped;
    if (outcome->output.find("SERVICE_NAME") == std::string::npos) return ServiceQuery::unknown;
    return ServiceQuery::running;
  }

  Status start(std::string_view service) override { return run({"start", std::string(service)}); }

 private:
  // Only a failure to run sc.exe becomes an error; the exit status is not looked at.
  static Status run(const std::vector<std::string>& arguments) {
    auto outcome = run_tool("sc.exe", arguments, false);
    if (!outcome) return fail(std::move(outcome.error()));
    return {};
  }
};

}  // namespace

std::unique_ptr<ServiceControl> make_system_service_control() { return std::make_unique<ScServiceControl>(); }

}  // namespace qor::platform
