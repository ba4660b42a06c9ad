/*
 * Checks a release request from the admin API or a seed, fills in package details from the shelf
 * when a package file is named, and hands the manifest to the feed. All three optional members are
 * read before any of them is checked. The platform then defaults to windows and must pass
 * is_platform_word. The returned manifest is exactly what the feed published.
 */
#include "release_publisher.h"

namespace qor::dev_backend {

namespace {

constexpr std::string_view kDefaultPlatform = "windows";

// Accepts only a non-empty run of lowercase ASCII letters, digits, underscores and dashes, so
// "Windows" or "mac os" are refused.
bool is_platform_word(std::string_view word) {
  if (word.empty()) return false;
  for (const char c : word) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  return true;
}

}  // namespace

ReleasePublisher::ReleasePublisher(ReleaseFeed& feed, const PackageShelf& shelf, std::string download_origin)
    : feed_(feed), shelf_(shelf), download_origin_(std::move(download_origin)) {}

Result<Json> ReleasePublisher::publish(const Json& request) {
  if (!request.is_object()) return fail("a release must be a JSON object");
  auto platform = optional_text(request, "platform");
  auto package_file = optional_text(request, "package_file");
  auto split_lines = optional_bool(request, "split_lines");
  if (!platform) return fail(std::move(platform.error()));
  if (!package_file) return fail(std::move(package_file.error()));
  if (!split_lines) return fail(std::move(split_lines.error()));
  const std::string platform_word = platform->value_or(std::string(kDefaultPlatform));
  if (!is_platform_word(platform_word)) return fail("platform must be a lowercase word");
  const auto manifest_member = request.find("manifest");
  if (manifest_member == request.end() || !manifest_member->is_object()) {
    return fail("member \"manifest\" must be a JSON object");
  }

  Json manifest = *manifest_member;
  // The package fields overwrite any the manifest already carries, and the hash is written under
  // both sha256 names with the same value.
  if (package_file->has_value()) {
    auto package = shelf_.describe(**package_file);
    if (!package) return fail(std::move(package.error()).context("package_file"));
    manifest["package_url"] = download_origin_ + "/downloads/" + package->name;
    manifest["package_sha256"] = package->sha256;
    manifest["sha256"] = package->sha256;
    manifest["size_bytes"] = package->size;
  }
  // Without split_lines the frame carries the manifest on a single data line.
  feed_.publish(platform_word, manifest, split_lines->value_or(false));
  return manifest;
}

}  // namespace qor::dev_backend
