/*
 * Writes a prepared sing-box profile as config.json inside a private folder. It writes to a
 * temporary file, syncs and closes it, then renames it over the target, so the target is touched
 * only by that final rename. Each step that fails returns its error chain as text, and a failure
 * leaves any earlier config.json in place.
 */
#include "core/vpn/singbox_config_file.h"

#include "qor/platform/file.h"
#include "qor/platform/private_folder.h"

namespace qor::client {
namespace {

QString errorText(const Error& error) { return QString::fromStdString(error.chain_text()); }

}  // namespace

std::expected<std::filesystem::path, QString> SingboxConfigFile::write(const nlohmann::ordered_json& prepared) const {
  // The folder is made or checked first; if that fails, no file is created.
  if (auto folder = platform::ensure_private_folder(_folder); !folder) return std::unexpected(errorText(folder.error()));
  const auto target = _folder / "config.json";
  const auto temporary = _folder / "config.json.tmp";
  // Created with mode 0600 and truncated, so a temporary file left by an earlier failed write is
  // overwritten.
  auto file = platform::WritableFile::create_truncate(temporary, 0600);
  if (!file) return std::unexpected(errorText(file.error()));
  const std::string bytes = prepared.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (auto written = file->write_all(bytes); !written) return std::unexpected(errorText(written.error()));
  if (auto synced = file->sync(); !synced) return std::unexpected(errorText(synced.error()));
  if (auto closed = file->close(); !closed) return std::unexpected(errorText(closed.error()));
  if (auto renamed = platform::rename_replace(temporary, target); !renamed) return std::unexpected(errorText(renamed.error()));
  return target;
}

}  // namespace qor::client
