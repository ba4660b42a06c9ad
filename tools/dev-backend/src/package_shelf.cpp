/*
 * Resolves package names to regular files inside one optional folder and describes them by size
 * and SHA-256 digest. locate screens each name with is_plain_file_name before touching the
 * filesystem. describe builds on locate and reads the whole file to hash it.
 */
#include "package_shelf.h"

#include <fstream>
#include <iterator>

#include "qor/sha256.h"

namespace qor::dev_backend {

namespace {

// A name that cannot leave the folder: no separators and no leading dot (so no "." or "..").
bool is_plain_file_name(std::string_view name) {
  // Rejects "" and any dotfile; e.g. "app-1.2.zip" passes, while "../x" and "a/b" fail on their
  // characters.
  if (name.empty() || name.front() == '.') return false;
  for (const char c : name) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

PackageShelf::PackageShelf(std::optional<std::filesystem::path> folder) : folder_(std::move(folder)) {}

Result<std::filesystem::path> PackageShelf::locate(std::string_view name) const {
  if (!folder_) return fail("no packages folder is configured");
  if (!is_plain_file_name(name)) return fail("not a package name: " + std::string(name));
  std::filesystem::path path = *folder_ / std::string(name);
  std::error_code error;
  // The error_code overload keeps filesystem errors from throwing; they, directories and absent
  // files all come back as "no package".
  if (!std::filesystem::is_regular_file(path, error)) return fail("no package " + std::string(name));
  return path;
}

Result<PackageInfo> PackageShelf::describe(std::string_view name) const {
  auto path = locate(name);
  if (!path) return fail(std::move(path.error()));
  std::ifstream file(*path, std::ios::binary);
  if (!file) return fail("cannot open " + path->string());
  // The whole file is held in memory to hash it, and the reported size is the count of bytes read.
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return fail("cannot read " + path->string());
  return PackageInfo{std::string(name), *path, bytes.size(), sha256_hex(bytes)};
}

}  // namespace qor::dev_backend
