/*
 * Builds a ZIP in memory with libzip. State holds the buffer source that the archive writes into,
 * plus each entry's content, because libzip reads entry data only when the archive is closed.
 * from_tree adds a tree's regular files, sorted by path and with Unix modes; add_release_info adds
 * the release file; finish writes the archive, reads the bytes back and then resets the object to
 * a new empty archive. If the archive could not be created, add and finish report "zip archive
 * unavailable".
 */
#include "release_archive.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace qor::release {

// The destructor discards an unfinished archive without writing it, then drops the extra reference
// taken by zip_source_keep.
struct ReleaseArchive::State {
  // Contents must outlive the archive until it is written.
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> contents;
  zip_source_t* target = nullptr;
  zip_t* archive = nullptr;

  ~State() {
    if (archive != nullptr) zip_discard(archive);
    if (target != nullptr) zip_source_free(target);
  }
};

ReleaseArchive::ReleaseArchive() : state_(std::make_unique<State>()) {
  zip_error_t error;
  zip_error_init(&error);
  state_->target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (state_->target != nullptr) {
    // Kept alive past zip_close so the written bytes can be read back.
    zip_source_keep(state_->target);
    state_->archive = zip_open_from_source(state_->target, ZIP_TRUNCATE, &error);
  }
  zip_error_fini(&error);
}

ReleaseArchive::ReleaseArchive(ReleaseArchive&&) noexcept = default;
ReleaseArchive& ReleaseArchive::operator=(ReleaseArchive&&) noexcept = default;
ReleaseArchive::~ReleaseArchive() = default;

Status ReleaseArchive::add(const std::string& name, std::vector<std::uint8_t> content, bool executable) {
  if (state_->archive == nullptr) return fail("zip archive unavailable");
  // Each content sits behind its own unique_ptr, so data() stays valid when contents reallocates
  // before zip_close reads it.
  auto& kept = state_->contents.emplace_back(std::make_unique<std::vector<std::uint8_t>>(std::move(content)));
  // The final argument 0 means libzip does not free the buffer; it is owned by contents.
  zip_source_t* source = zip_source_buffer(state_->archive, kept->data(), kept->size(), 0);
  if (source == nullptr) return fail(Error(zip_strerror(state_->archive)).context("add " + name));
  // ENC_RAW stores the name bytes as given. OVERWRITE replaces an entry of the same name, so a
  // release file added later replaces one taken from the tree.
  const zip_int64_t index = zip_file_add(state_->archive, name.c_str(), source, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
  if (index < 0) {
    // When zip_file_add fails the source is not consumed, so it is freed here.
    zip_source_free(source);
    return fail(Error(zip_strerror(state_->archive)).context("add " + name));
  }
  // The high 16 bits hold a Unix mode: a regular file with permissions 755 or 644.
  const zip_uint32_t mode = executable ? 0100755 : 0100644;
  zip_file_set_external_attributes(state_->archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, mode << 16);
  return {};
}

Status ReleaseArchive::add_release_info(const ReleaseInfo& info) {
  const std::string text = info.text();
  return add(std::string(ReleaseInfo::kFileName), std::vector<std::uint8_t>(text.begin(), text.end()));
}

Result<std::vector<std::uint8_t>> ReleaseArchive::finish() {
  if (state_->archive == nullptr) return fail("zip archive unavailable");
  // On failure the archive stays set, so State's destructor discards it.
  if (zip_close(state_->archive) != 0) return fail(Error(zip_strerror(state_->archive)).context("write zip"));
  state_->archive = nullptr;
  zip_source_t* target = state_->target;
  zip_stat_t stat;
  if (zip_source_stat(target, &stat) != 0 || zip_source_open(target) != 0) return fail("read back zip");
  std::vector<std::uint8_t> bytes(stat.size);
  const zip_int64_t got = zip_source_read(target, bytes.data(), bytes.size());
  zip_source_close(target);
  if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size) return fail("read back zip");
  // A fresh State frees the entry contents and makes the object an empty archive again.
  state_ = std::make_unique<State>();
  return bytes;
}

Result<ReleaseArchive> ReleaseArchive::from_tree(const std::filesystem::path& tree) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // Any iteration error stops the loop and is reported below. is_regular_file skips directories
  // and other non-regular entries.
  for (std::filesystem::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file(ec)) files.push_back(it->path());
  }
  if (ec) return fail(Error::from_error_code(ec).context("read " + tree.string()));
  // Sorting makes the entry order independent of directory iteration order.
  std::ranges::sort(files);
  ReleaseArchive archive;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(Error("cannot open").context("read " + file.string()));
    std::vector<std::uint8_t> content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto permissions = std::filesystem::status(file, ec).permissions();
    const bool executable = (permissions & std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
    // generic_string uses forward slashes, the separator ZIP entry names use.
    const auto name = std::filesystem::relative(file, tree, ec).generic_string();
    if (auto added = archive.add(name, std::move(content), executable); !added) return fail(std::move(added.error()));
  }
  return archive;
}

}  // namespace qor::release
