#pragma once

#include <httplib.h>

#include <string_view>

#include "backend_state.h"
#include "release_publisher.h"
#include "route_table.h"

namespace qor::dev_backend {

inline constexpr std::string_view kAdminPrefix = "/__admin";

// Controls for tests and the demo: stand in for the Telegram bot and the release process,
// add keys, move the profile bundle, and bend the server's answers (faults, delays, clock).
// Answers loopback callers only.
class AdminRoutes {
 public:
  AdminRoutes(BackendState& state, ReleasePublisher& publisher);

  void install(RouteTable& routes);

 private:
  using Action = void (AdminRoutes::*)(const httplib::Request&, httplib::Response&);

  void state(const httplib::Request& req, httplib::Response& res);
  void add_keys(const httplib::Request& req, httplib::Response& res);
  void update_key(const httplib::Request& req, httplib::Response& res);
  void add_telegram_user(const httplib::Request& req, httplib::Response& res);
  void confirm_telegram(const httplib::Request& req, httplib::Response& res);
  void expire_telegram(const httplib::Request& req, httplib::Response& res);
  void publish_release(const httplib::Request& req, httplib::Response& res);
  void bump_bundle(const httplib::Request& req, httplib::Response& res);
  void set_readiness(const httplib::Request& req, httplib::Response& res);
  void add_fault(const httplib::Request& req, httplib::Response& res);
  void list_faults(const httplib::Request& req, httplib::Response& res);
  void clear_faults(const httplib::Request& req, httplib::Response& res);
  void set_clock(const httplib::Request& req, httplib::Response& res);
  void expire_tokens(const httplib::Request& req, httplib::Response& res);

  RouteTable::Handler loopback_only(Action action);

  BackendState& state_;
  ReleasePublisher& publisher_;
};

}  // namespace qor::dev_backend
