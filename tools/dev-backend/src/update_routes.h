#pragma once

#include <httplib.h>

#include <chrono>
#include <stop_token>

#include "package_shelf.h"
#include "release_feed.h"
#include "route_table.h"

namespace qor::dev_backend {

// Release manifests by request and as a server-sent-events stream, and the package files.
class UpdateRoutes {
 public:
  UpdateRoutes(const ReleaseFeed& feed, const PackageShelf& shelf, std::chrono::seconds heartbeat,
               std::stop_token stop);

  void install(RouteTable& routes);

 private:
  void latest(const httplib::Request& req, httplib::Response& res) const;
  void stream(const httplib::Request& req, httplib::Response& res) const;
  void download(const httplib::Request& req, httplib::Response& res) const;

  const ReleaseFeed& feed_;
  const PackageShelf& shelf_;
  std::chrono::seconds heartbeat_;
  std::stop_token stop_;
};

}  // namespace qor::dev_backend
