#pragma once

#include <memory>
#include <string_view>

#include "qor/error.h"

namespace qor::platform {

// What the service manager says about a service.
enum class ServiceQuery {
  stopped,  // known and not running
  running,  // running, starting or stopping
  unknown,  // the manager knows no such service
};

// Asks the system's service manager to stop, report and start services.
class ServiceControl {
 public:
  virtual ~ServiceControl() = default;

  // Asks for the stop and returns without waiting for it.
  virtual Status request_stop(std::string_view service) = 0;
  // Fails only when the manager cannot be asked.
  virtual Result<ServiceQuery> query(std::string_view service) = 0;
  virtual Status start(std::string_view service) = 0;
};

std::unique_ptr<ServiceControl> make_system_service_control();

}  // namespace qor::platform
