#pragma once

#include <QString>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>

namespace qor::client {

// A release manifest as the backend announces it (by request and on the update stream).
struct LatestUpdate {
  QString version{};
  // The release's download page, opened in the browser when the agent cannot install it.
  QString url{};
  // The package the agent downloads, its SHA-256 and its signature.
  std::optional<QString> packageUrl{};
  std::optional<QString> packageSha256{};
  std::optional<QString> packageSig{};

  // The agent can install this release: the package's address, digest and signature are all given.
  bool hasPackage() const;

  // Reads a manifest object; a missing "version" or "url", or any known key of the wrong type,
  // rejects the whole manifest (the reason is the error).
  static std::expected<LatestUpdate, QString> fromJson(const nlohmann::json& manifest);

  bool operator==(const LatestUpdate&) const = default;
};

// The newest announced release; the update discovery publishes it, or none while none is known.
struct UpdateAvailable {
  LatestUpdate update;

  bool operator==(const UpdateAvailable&) const = default;
};

}  // namespace qor::client
