/*
 * Builds the updater's hand-off document as ordered JSON and writes it to a file through the
 * platform's writable file. Failures to create, write or close the file come back as a Status.
 */
#include "update/breadcrumb.h"

#include <nlohmann/json.hpp>

#include "qor/platform/file.h"

namespace qor::agent::update {

std::string Breadcrumb::text() const {
  // ordered_json keeps the members in the order the updater documents.
  nlohmann::ordered_json document;
  document["staging_dir"] = staging_dir.string();
  document["install_dir"] = install_dir.string();
  document["ui_exe"] = ui_exe.string();
  document["service_name"] = service_name;
  document["version"] = version;
  // The indent is 2 spaces and non-ASCII is not escaped. Invalid UTF-8 is replaced rather than
  // thrown on.
  return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Status Breadcrumb::write(const std::filesystem::path& file) const {
  auto opened = platform::WritableFile::create_truncate(file, 0644);
  if (!opened) return fail(std::move(opened.error()));
  if (auto written = opened->write_all(text()); !written) return written;
  // The close result is returned, so a failed close also fails the write.
  return opened->close();
}

}  // namespace qor::agent::update
