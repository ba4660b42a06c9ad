#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "account_directory.h"
#include "token_store.h"

namespace qor::dev_backend {

// The signed-in caller of a "/me" request.
struct Caller {
  SessionFamily session;
  // What the client says this machine is; judges which bound device is "this device".
  std::optional<std::string> fingerprint;
};

// Resolves "Authorization: Bearer ..." to a session, or answers 401 with the "code" the client
// branches on ("token_expired" makes it refresh, "family_revoked" makes it sign out).
class BearerAuth {
 public:
  BearerAuth(TokenStore& tokens, AccountDirectory& directory);

  std::optional<Caller> authenticate(const httplib::Request& req, httplib::Response& res) const;

 private:
  TokenStore& tokens_;
  AccountDirectory& directory_;
};

}  // namespace qor::dev_backend
