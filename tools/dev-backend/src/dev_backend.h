#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>

#include "access_routes.h"
#include "account_routes.h"
#include "admin_routes.h"
#include "auth_routes.h"
#include "health_route.h"
#include "backend_state.h"
#include "bearer_auth.h"
#include "options.h"
#include "provisioning_routes.h"
#include "qor/error.h"
#include "release_publisher.h"
#include "route_table.h"
#include "telegram_routes.h"
#include "update_routes.h"

namespace qor::dev_backend {

// The whole server: state, routes and the HTTP(S) listener.
class DevBackend {
 public:
  explicit DevBackend(Options options);
  ~DevBackend();

  // Binds the port, loads the seed and installs the routes, then writes the report whose first
  // line is "listening on <origin>".
  Status start(std::ostream& report);
  // Serves until stop(); returns once the listener has shut down.
  Status serve();
  // Safe from any thread, also before serve() has begun.
  void stop();

 private:
  Status create_server();
  void configure_server();
  std::string origin(const std::string& host, int port) const;

  Options options_;
  std::stop_source stop_;
  std::atomic<bool> finished_{false};
  BackendState state_;
  std::string ca_file_;
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<RouteTable> routes_;
  std::unique_ptr<ReleasePublisher> publisher_;
  BearerAuth auth_;
  AccessRoutes access_routes_;
  AuthRoutes auth_routes_;
  TelegramRoutes telegram_routes_;
  AccountRoutes account_routes_;
  ProvisioningRoutes provisioning_routes_;
  UpdateRoutes update_routes_;
  HealthRoute health_route_;
  std::unique_ptr<AdminRoutes> admin_routes_;
};

}  // namespace qor::dev_backend
