/*
 * Unpacks a ZIP package held in memory into a target folder using libzip. Each entry's name comes
 * from the central directory's own bytes when this file's walker agrees with libzip on the entry
 * count; otherwise libzip's raw name is used. Names that are absolute, have a drive prefix,
 * contain a NUL or climb above the target are skipped with a warning. Folders are created and
 * files copied in chunks, each entry through the gate the extractor was given, and the first
 * failure stops the unpacking.
 */
#include "update/package_extractor.h"

#include <sys/stat.h>
#include <zip.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/file.h"
#include "update/update_log.h"

namespace qor::agent::update {
namespace {

constexpr std::size_t kCopyChunk = 8192;

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using EntryReader = std::unique_ptr<zip_file_t, EntryCloser>;

// Both kinds of slash separate parts. Empty and "." parts are dropped, while ".." is kept for the
// callers. Example: "a//./b\c" gives a, b, c.
std::vector<std::string_view> components(std::string_view name) {
  std::vector<std::string_view> parts;
  while (!name.empty()) {
    const auto separator = name.find_first_of("/\\");
    const auto part = name.substr(0, separator);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (separator == std::string_view::npos) break;
    name.remove_prefix(separator + 1);
  }
  return parts;
}

bool has_drive_prefix(std::string_view name) {
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  return name.size() >= 2 && is_letter(name[0]) && name[1] == ':';
}

// extract calls this only on names that passed is_safe_entry_name, so the ".." steps never climb
// above top.
std::filesystem::path target_of(const std::filesystem::path& top, std::string_view name) {
  std::filesystem::path target = top;
  for (const auto part : components(name)) {
    if (part == "..") {
      target = target.parent_path();
    } else {
      target /= std::filesystem::path(std::string(part));
    }
  }
  return target;
}

// Reads width bytes starting at at, lowest byte first. The callers keep at + width inside the
// span.
std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return value;
}

// The entry names exactly as the central directory stores them, in archive order. libzip
// turns a NUL inside a name into a space, which would hide it from the safety check. Nothing
// when the directory cannot be walked here (ZIP64); then libzip's names are all there is.
std::optional<std::vector<std::string>> stored_entry_names(std::span<const std::uint8_t> archive) {
  constexpr std::size_t kEndRecordSize = 22;
  constexpr std::size_t kEntryHeaderSize = 46;
  constexpr std::uint32_t kEndSignature = 0x06054b50;
  constexpr std::uint32_t kEntrySignature = 0x02014b50;
  if (archive.size() < kEndRecordSize) return std::nullopt;
  std::size_t end = archive.size() - kEndRecordSize;
  // The end record may be followed by a comment of up to 65535 bytes, so the search for its
  // signature goes back no further than that.
  const std::size_t lowest = end > 0xFFFF ? end - 0xFFFF : 0;
  while (little_endian(archive, end, 4) != kEndSignature) {
    if (end == lowest) return std::nullopt;
    --end;
  }
  // Offset 10 holds the total entry count and offset 16 the directory's start. Their all-ones
  // values mark ZIP64, which this walker does not follow.
  const std::size_t count = little_endian(archive, end + 10, 2);
  std::size_t at = little_endian(archive, end + 16, 4);
  if (count == 0xFFFF || at == 0xFFFFFFFF) return std::nullopt;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    if (at + kEntryHeaderSize > archive.size() || little_endian(archive, at, 4) != kEntrySignature) return std::nullopt;
    // In each 46-byte header, offsets 28, 30 and 32 give the lengths of the name, extra field and
    // comment. The next header starts after all three.
    const std::size_t name_length = little_endian(archive, at + 28, 2);
    const std::size_t extra_length = little_endian(archive, at + 30, 2);
    const std::size_t comment_length = little_endian(archive, at + 32, 2);
    if (at + kEntryHeaderSize + name_length > archive.size()) return std::nullopt;
    const auto* name = reinterpret_cast<const char*>(archive.data() + at + kEntryHeaderSize);
    names.emplace_back(name, name_length);
    at += kEntryHeaderSize + name_length + extra_length + comment_length;
  }
  return names;
}

Error zip_error(zip_t* archive) { return Error(zip_strerror(archive)); }

// Release archives carry Unix modes; only "executable or not" is kept, so programs stay runnable.
unsigned file_mode(zip_t* archive, zip_uint64_t index) {
  // Unix modes sit in the upper 16 bits of the external attributes. Any execute bit gives 0755; a
  // stored 0100644 gives 0644, as does a non-Unix entry.
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX &&
      ((attributes >> 16) & 0111) != 0) {
    return 0755;
  }
  return 0644;
}

Status copy_entry(zip_t* archive, zip_uint64_t index, const std::filesystem::path& target) {
  std::error_code ec;
  // Parent folders are created for each file, so archives without folder entries still unpack.
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return fail(Error::from_error_code(ec).context("mkdir for zip entry"));
  EntryReader reader(zip_fopen_index(archive, index, 0));
  if (!reader) return fail(zip_error(archive).context("zip entry"));
  auto file = platform::WritableFile::create_truncate(target, file_mode(archive, index));
  if (!file) return fail(std::move(file.error()).context("create " + target.string()));
  std::array<char, kCopyChunk> chunk{};
  for (;;) {
    // A read returns the bytes read, 0 at the end and a negative value on error.
    const zip_int64_t got = zip_fread(reader.get(), chunk.data(), chunk.size());
    if (got < 0) return fail(Error(zip_file_strerror(reader.get())).context("zip entry"));
    if (got == 0) break;
    if (auto written = file->write_all(std::string_view(chunk.data(), static_cast<std::size_t>(got))); !written) {
      return fail(std::move(written.error()).context("write zip entry"));
    }
  }
  if (auto closed = file->close(); !closed) return fail(std::move(closed.error()).context("write zip entry"));
  return {};
}

}  // namespace

bool is_safe_entry_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return false;
  if (name.starts_with('/') || name.starts_with('\\') || has_drive_prefix(name)) return false;
  // Example: "../x" reaches depth -1 and fails, while "a/../x" ends at depth 1 and passes.
  int depth = 0;
  for (const auto part : components(name)) {
    depth += part == ".." ? -1 : 1;
    if (depth < 0) return false;
  }
  return true;
}

Status PackageExtractor::extract(std::span<const std::uint8_t> package, const std::filesystem::path& target) const {
  zip_error_t error;
  zip_error_init(&error);
  // The buffer source reads the package in place and is told not to free it, so the bytes must
  // outlive the archive.
  zip_source_t* source = zip_source_buffer_create(package.data(), package.size(), 0, &error);
  if (source == nullptr) {
    Error failure(zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(std::move(failure).context("open zip"));
  }
  Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    // When opening fails the source is still the caller's to free; after a successful open the
    // archive owns it.
    zip_source_free(source);
    Error failure(zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(std::move(failure).context("open zip"));
  }
  zip_error_fini(&error);

  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  const auto stored_names = stored_entry_names(package);
  // Stored names are used only when both counts agree, so their indexes line up with libzip's.
  const bool names_match = stored_names && stored_names->size() == static_cast<std::size_t>(entries);
  for (zip_int64_t i = 0; i < entries; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The raw name, exactly as stored, so the safety check sees what the archive says.
    if (zip_stat_index(archive.get(), index, ZIP_FL_ENC_RAW, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
      return fail(zip_error(archive.get()).context("zip entry"));
    }
    const std::string_view name = names_match ? std::string_view((*stored_names)[index]) : std::string_view(stat.name);
    if (!is_safe_entry_name(name)) {
      kLog.warn("skipping unsafe zip entry: {}", name);
      continue;
    }
    const auto path = target_of(target, name);
    // A name ending in either slash is a folder entry and only creates that folder; its error is
    // ignored.
    const bool is_folder = name.ends_with('/') || name.ends_with('\\');
    auto unpacked = gate_([&]() -> Status {
      if (is_folder) {
        std::error_code ignored;
        std::filesystem::create_directories(path, ignored);
        return {};
      }
      return copy_entry(archive.get(), index, path);
    });
    // A failure inside the gate, including the gate's own refusal, ends the extraction at this
    // entry.
    if (!unpacked) return unpacked;
  }
  return {};
}

}  // namespace qor::agent::update
