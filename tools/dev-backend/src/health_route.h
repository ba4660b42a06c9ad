#pragma once

#include <httplib.h>

#include "route_table.h"

namespace qor::dev_backend {

// GET /health: the light answer clients fetch through their tunnel to learn that traffic passes.
// No authentication; a few hundred bytes.
class HealthRoute {
 public:
  void install(RouteTable& routes);

 private:
  static void health(const httplib::Request& req, httplib::Response& res);
};

}  // namespace qor::dev_backend
