/*
 * Lets a separate tunnel account reach one folder of the agent's and selected files. When running
 * as root, tunnel_account takes the uid from QOR_TUNNEL_UID and the gid from QOR_TUNNEL_GID, or
 * uses the uid as gid. open_folders_to_tunnel gives each passage folder, which must be the agent's
 * own, the tunnel group and mode 0710, so the group can traverse but not list it. It then creates
 * or takes over the last folder and gives it to the tunnel account at 0700. All ownership and mode
 * changes act on descriptors opened with O_NOFOLLOW.
 */
#include "qor/platform/tunnel_account.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qor/platform/linux/unique_fd.h"

namespace qor::platform {
namespace {

constexpr unsigned kPassageMode = 0710;    // the owner's; the group may enter, nobody may list
constexpr unsigned kOwnFolderMode = 0700;  // the tunnel account's alone
constexpr unsigned kSharedFileMode = 0640;
// Passing uid -1 to fchown leaves the owner unchanged.
constexpr auto kSameOwner = static_cast<uid_t>(-1);

std::optional<unsigned> numeric_id(std::string_view text) {
  unsigned id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // The whole text must be an in-range decimal; "", "12x" and "-1" give nothing.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return id;
}

Result<linux_impl::UniqueFd> open_without_links(const std::filesystem::path& path, int flags) {
  // O_NOFOLLOW makes the open fail when the last component is a symbolic link; later changes act
  // on the descriptor, so they reach the file that was checked.
  linux_impl::UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fail(Error::from_errno(errno).context("open " + path.string()));
  return fd;
}

// Gives the open file or folder its owner, group and mode, in that order: a change of owner
// clears the mode's special bits.
Status set_access(int fd, uid_t owner, gid_t group, unsigned mode, const std::filesystem::path& path) {
  if (::fchown(fd, owner, group) != 0) return fail(Error::from_errno(errno).context("chown " + path.string()));
  if (::fchmod(fd, mode) != 0) return fail(Error::from_errno(errno).context("chmod " + path.string()));
  return {};
}

Status open_passage(const std::filesystem::path& folder, const TunnelAccount& account) {
  auto fd = open_without_links(folder, O_RDONLY | O_DIRECTORY);
  if (!fd) return fail(std::move(fd.error()));
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return fail(Error::from_errno(errno).context("inspect " + folder.string()));
  // Refuses a folder owned by anyone other than the effective uid, before its group or mode is
  // touched.
  if (info.st_uid != ::geteuid()) return fail(folder.string() + " is not the agent's own folder");
  return set_access(fd->get(), kSameOwner, account.gid, kPassageMode, folder);
}

Status hand_over_folder(const std::filesystem::path& folder, const TunnelAccount& account) {
  // An existing folder is accepted, and its owner and mode are replaced all the same.
  if (::mkdir(folder.c_str(), kOwnFolderMode) != 0 && errno != EEXIST) {
    return fail(Error::from_errno(errno).context("create " + folder.string()));
  }
  // Its parent is a passage of ours, so nobody else can have put a link or a file here.
  auto fd = open_without_links(folder, O_RDONLY | O_DIRECTORY);
  if (!fd) return fail(std::move(fd.error()));
  return set_access(fd->get(), account.uid, account.gid, kOwnFolderMode, folder);
}

}  // namespace

std::optional<unsigned> tunnel_group_id() {
  const char* value = std::getenv("QOR_TUNNEL_GID");
  // Not running as root, or the variable unset, gives nothing; a non-numeric value also gives
  // nothing, which makes tunnel_account fall back to the uid.
  if (value == nullptr || ::geteuid() != 0) return std::nullopt;
  return numeric_id(value);
}

Result<std::optional<TunnelAccount>> tunnel_account() {
  const char* value = std::getenv("QOR_TUNNEL_UID");
  if (value == nullptr || ::geteuid() != 0) return std::nullopt;
  const auto uid = numeric_id(value);
  // Unlike the group, a malformed uid is an error rather than nothing.
  if (!uid) return fail("QOR_TUNNEL_UID is not a user id: \"" + std::string(value) + "\"");
  return TunnelAccount{.uid = *uid, .gid = tunnel_group_id().value_or(*uid)};
}

Status open_folders_to_tunnel(std::span<const std::filesystem::path> passages, const std::filesystem::path& own_folder,
                              const TunnelAccount& account) {
  for (const auto& passage : passages) {
    // Stops at the first failing passage; passages already changed keep their new group and mode,
    // and the own folder is not touched.
    if (auto opened = open_passage(passage, account); !opened) return opened;
  }
  return hand_over_folder(own_folder, account);
}

Status share_file_with_tunnel(const std::filesystem::path& file, const TunnelAccount& account) {
  auto fd = open_without_links(file, O_RDONLY);
  if (!fd) return fail(std::move(fd.error()));
  // Mode 0640 leaves the owner able to read and write and the tunnel group able to read only.
  return set_access(fd->get(), kSameOwner, account.gid, kSharedFileMode, file);
}

}  // namespace qor::platform
