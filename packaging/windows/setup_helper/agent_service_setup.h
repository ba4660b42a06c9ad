#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "qor/error.h"
#include "service_handle.h"

namespace qor::setup {

// The agent's Windows service as the installer sets it up and takes it away: started
// automatically with the system, restarted when it fails, run as LocalSystem, and startable by
// the interactive user (the desktop app starts it when its pipe is missing).
class AgentServiceSetup {
 public:
  // How long a start or a stop may take before the setup gives up on it.
  static constexpr std::chrono::seconds kStateChangeLimit{30};

  explicit AgentServiceSetup(std::wstring name) : name_(std::move(name)) {}

  // Creates the service for `program` (or points an existing one at it, with the same settings),
  // starts it and waits until it runs. The agent reports running once its pipe takes clients.
  Status install(const std::filesystem::path& program);
  // Stops the service when it runs and waits until it has stopped; nothing to do without one.
  Status stop();
  // Stops and deletes the service; nothing to do without one.
  Status remove();

 private:
  Result<ServiceHandle> open_manager() const;
  // The service, or an empty handle when there is none.
  Result<ServiceHandle> open_service(const ServiceHandle& manager, DWORD access) const;
  Result<ServiceHandle> create_or_update(const ServiceHandle& manager, const std::filesystem::path& program) const;
  Status set_recovery(const ServiceHandle& service) const;
  Status set_security(const ServiceHandle& service) const;
  Status start(const ServiceHandle& service) const;
  Status stop(const ServiceHandle& service) const;
  // Waits until the service is in the state `wanted` (SERVICE_RUNNING or SERVICE_STOPPED); a
  // service that stops while it should start has failed.
  Status wait_for(const ServiceHandle& service, DWORD wanted) const;
  // Asks for the service's state until `reached` accepts it, for at most kStateChangeLimit; `goal`
  // says what the service did not do when it takes longer ("start", "stop").
  Result<SERVICE_STATUS_PROCESS> wait_until(const ServiceHandle& service, const std::function<bool(DWORD)>& reached,
                                            std::string_view goal) const;

  std::wstring name_;
};

}  // namespace qor::setup
