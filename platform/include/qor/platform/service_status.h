#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "qor/error.h"

namespace qor::platform {

// Reports the service's state to the system's service manager.
class ServiceStatusReporter {
 public:
  virtual ~ServiceStatusReporter() = default;
  virtual Status report_start_pending() = 0;
  virtual Status report_running() = 0;
  virtual Status report_stopped() = 0;
};

// Hands the process to the system's service manager, which runs `body` as the service `name`;
// returns `body`'s exit status for the program once it has returned. Fails at once when the
// service manager did not start this program (run from a console, say).
Result<int> run_as_service(std::string_view name, const std::function<int()>& body);

// From within the service's body: connects to the service manager that started this process;
// fails when there is none.
Result<std::unique_ptr<ServiceStatusReporter>> connect_service_manager();

}  // namespace qor::platform
