#pragma once

#include <string>
#include <string_view>

#include "qor/error.h"

namespace qor::platform {

// What a start request through the service tool came to.
struct ServiceStartReport {
  // Started, or already running.
  bool started = false;
  int exit_status = 0;
  std::string output;  // what the tool printed on standard output
};

// The system's service tool as run by an ordinary user: does a service exist, and start it.
// Both run the tool non-interactively and wait for it; they fail only when it cannot be started.

// The tool's name for messages ("systemctl" here).
std::string_view service_tool_name();

Result<bool> service_installed(std::string_view service);

Result<ServiceStartReport> start_service(std::string_view service);

}  // namespace qor::platform
