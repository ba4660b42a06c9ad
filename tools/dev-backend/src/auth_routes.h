#pragma once

#include <httplib.h>

#include "route_table.h"
#include "token_store.h"

namespace qor::dev_backend {

// Token refresh: one refresh token buys one new pair.
class AuthRoutes {
 public:
  explicit AuthRoutes(TokenStore& tokens);

  void install(RouteTable& routes);

 private:
  void refresh(const httplib::Request& req, httplib::Response& res);

  TokenStore& tokens_;
};

}  // namespace qor::dev_backend
