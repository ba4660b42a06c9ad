#pragma once

#include <httplib.h>

#include "account_directory.h"
#include "route_table.h"
#include "telegram_logins.h"
#include "token_store.h"

namespace qor::dev_backend {

// Sign-in through the Telegram bot: the client starts a login and polls until the bot (here the
// admin API) confirms it; failures are 400s whose "error" word says why.
class TelegramRoutes {
 public:
  TelegramRoutes(TelegramLogins& logins, AccountDirectory& directory, TokenStore& tokens);

  void install(RouteTable& routes);

 private:
  void start(const httplib::Request& req, httplib::Response& res);
  void poll(const httplib::Request& req, httplib::Response& res);

  TelegramLogins& logins_;
  AccountDirectory& directory_;
  TokenStore& tokens_;
};

}  // namespace qor::dev_backend
