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
  struct Pace {
    std::chrono::seconds heartbeat;
    // Bytes per second of package downloads; 0: unlimited.
    long long download_rate = 0;
  };

  UpdateRoutes(const ReleaseFeed& feed, const PackageShelf& shelf, Pace pace, std::stop_token stop);

  void install(RouteTable& routes);

 private:
  void latest(const httplib::Request& req, httplib::Response& res) const;
  void stream(const httplib::Request& req, httplib::Response& res) const;
  void download(const httplib::Request& req, httplib::Response& res) const;

  const ReleaseFeed& feed_;
  const PackageShelf& shelf_;
  Pace pace_;
  std::stop_token stop_;
};

}  // namespace qor::dev_backend
