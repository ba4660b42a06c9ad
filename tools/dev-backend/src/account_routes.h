/*
 * Declares the HTTP handlers for a signed-in user. install registers them on a RouteTable, and
 * each private handler receives an already authenticated Caller. The directory, token store and
 * authenticator are held by reference, so they must outlive this object.
 */
#pragma once

#include <httplib.h>

#include "account_directory.h"
#include "bearer_auth.h"
#include "route_table.h"
#include "token_store.h"

namespace qor::dev_backend {

// The signed-in user's keys, sessions, key switch and sign-out.
class AccountRoutes {
 public:
  AccountRoutes(AccountDirectory& directory, TokenStore& tokens, const BearerAuth& auth);

  void install(RouteTable& routes);

 private:
  void access_key(const Caller& caller, httplib::Response& res) const;
  void keys(const Caller& caller, httplib::Response& res) const;
  void switch_key(const Caller& caller, const httplib::Request& req, httplib::Response& res);
  void sessions(const Caller& caller, httplib::Response& res) const;
  void logout(const Caller& caller, httplib::Response& res);

  AccountDirectory& directory_;
  TokenStore& tokens_;
  const BearerAuth& auth_;
};

}  // namespace qor::dev_backend
