/*
 * Declares the redeem route. install registers it on a RouteTable, the directory and token store
 * are held by reference and must outlive the object, and the attempt limiter is the object's own.
 */
#pragma once

#include <httplib.h>

#include "account_directory.h"
#include "attempt_limiter.h"
#include "route_table.h"
#include "token_store.h"

namespace qor::dev_backend {

// Sign-in with an access code.
class AccessRoutes {
 public:
  AccessRoutes(AccountDirectory& directory, TokenStore& tokens);

  void install(RouteTable& routes);

 private:
  void redeem(const httplib::Request& req, httplib::Response& res);

  AccountDirectory& directory_;
  TokenStore& tokens_;
  AttemptLimiter limiter_;
};

}  // namespace qor::dev_backend
