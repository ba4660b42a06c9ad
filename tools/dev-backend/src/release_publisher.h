#pragma once

#include <string>

#include "json_http.h"
#include "package_shelf.h"
#include "qor/error.h"
#include "release_feed.h"

namespace qor::dev_backend {

// Publishes {"platform"?, "manifest", "package_file"?, "split_lines"?}: with a package file from
// the packages folder, the manifest gets its URL, SHA-256 and size filled in. The manifest is
// otherwise published as given, so tests can announce broken ones on purpose.
class ReleasePublisher {
 public:
  ReleasePublisher(ReleaseFeed& feed, const PackageShelf& shelf, std::string download_origin);

  // The manifest as published.
  Result<Json> publish(const Json& request);

 private:
  ReleaseFeed& feed_;
  const PackageShelf& shelf_;
  std::string download_origin_;
};

}  // namespace qor::dev_backend
