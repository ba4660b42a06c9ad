#pragma once

#include <memory>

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

// Connects to the service manager that started this process; fails when there is none,
// which means the program was not started as a service.
Result<std::unique_ptr<ServiceStatusReporter>> connect_service_manager();

}  // namespace qor::platform
