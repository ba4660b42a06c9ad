/*
 * Validates a release manifest object: every known key must be absent, null or of its kind,
 * "version" and "url" must be present strings, and the package fields are optional. The first
 * problem found ends the reading and becomes the error text.
 */
#include "core/updates/latest_update.h"

namespace qor::client {

namespace {

using Json = nlohmann::json;

enum class Kind { text, integer };

bool hasKind(const Json& value, Kind kind) {
  // is_number_integer accepts signed and unsigned integers but not floats, so "size_bytes": 12.5
  // is rejected.
  return kind == Kind::text ? value.is_string() : value.is_number_integer();
}

// A key that is absent or null counts as not given; any other value must be of its kind.
std::expected<std::optional<Json>, QString> member(const Json& manifest, const char* key, Kind kind) {
  const auto found = manifest.find(key);
  if (found == manifest.end() || found->is_null()) return std::nullopt;
  if (!hasKind(*found, kind)) return std::unexpected(QStringLiteral("\"%1\" has the wrong type").arg(QLatin1String(key)));
  return *found;
}

std::optional<QString> textIfPresent(const std::optional<Json>& value) {
  if (!value) return std::nullopt;
  // get<std::string> relies on member having already checked that the value is a string.
  return QString::fromStdString(value->get<std::string>());
}

}  // namespace

bool LatestUpdate::hasPackage() const {
  // An empty string counts as not given, so "package_url": "" leaves hasPackage false.
  const auto given = [](const std::optional<QString>& value) { return value && !value->isEmpty(); };
  return given(packageUrl) && given(packageSha256) && given(packageSig);
}

std::expected<LatestUpdate, QString> LatestUpdate::fromJson(const Json& manifest) {
  if (!manifest.is_object()) return std::unexpected(QStringLiteral("the manifest is not an object"));

  // Read for their types only: the client keeps none of them.
  for (const auto& [key, kind] : {std::pair{"sha256", Kind::text}, std::pair{"notes", Kind::text},
                                  std::pair{"size_bytes", Kind::integer}, std::pair{"released_at", Kind::text}}) {
    // These are checked first, so {"notes": 1} is rejected for its type before a missing version
    // is noticed.
    if (auto checked = member(manifest, key, kind); !checked) return std::unexpected(checked.error());
  }

  LatestUpdate update;
  for (const auto& [key, field] : {std::pair{"version", &update.version}, std::pair{"url", &update.url}}) {
    auto value = member(manifest, key, Kind::text);
    if (!value) return std::unexpected(value.error());
    // A null "version" counts as missing: {"version": null, "url": "x"} gives "\"version\" is
    // missing".
    if (!*value) return std::unexpected(QStringLiteral("\"%1\" is missing").arg(QLatin1String(key)));
    *field = *textIfPresent(*value);
  }
  for (const auto& [key, field] : {std::pair{"package_url", &update.packageUrl},
                                   std::pair{"package_sha256", &update.packageSha256},
                                   std::pair{"package_sig", &update.packageSig}}) {
    auto value = member(manifest, key, Kind::text);
    if (!value) return std::unexpected(value.error());
    *field = textIfPresent(*value);
  }
  return update;
}

}  // namespace qor::client
