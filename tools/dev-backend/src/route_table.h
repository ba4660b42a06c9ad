#pragma once

#include <httplib.h>

#include <stop_token>
#include <string>

#include "fault_injector.h"

namespace qor::dev_backend {

// Header that marks an answer made up by the fault injector, for whoever reads the traffic.
inline constexpr const char* kFaultHeader = "X-Qor-Fault";

// Registers handlers on the server wrapped in what every route shares: injected faults first,
// and an exception that escapes a handler becomes a JSON 500 instead of a dropped connection.
class RouteTable {
 public:
  using Handler = httplib::Server::Handler;

  RouteTable(httplib::Server& server, FaultInjector& faults, std::stop_token stop);

  void get(const std::string& pattern, Handler handler);
  void post(const std::string& pattern, Handler handler);
  void remove(const std::string& pattern, Handler handler);

 private:
  Handler guarded(Handler handler);
  static httplib::Server::HandlerWithContentReader with_optional_body(Handler handler);
  // False when the server stopped during the delay.
  bool sleep(std::chrono::milliseconds delay) const;

  httplib::Server& server_;
  FaultInjector& faults_;
  std::stop_token stop_;
};

}  // namespace qor::dev_backend
