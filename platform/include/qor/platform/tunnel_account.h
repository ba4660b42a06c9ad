#pragma once

#include <filesystem>
#include <optional>
#include <span>

#include "qor/error.h"

namespace qor::platform {

// The group the tunnel program runs with, so that the firewall can tell its traffic apart: the value
// of QOR_TUNNEL_GID when it is a numeric group id and this process may change groups (runs as root).
// Nothing otherwise, and the tunnel program then keeps the agent's group.
std::optional<unsigned> tunnel_group_id();

// The account the tunnel program runs as instead of the agent's own: a user of its own with the
// tunnel group. Started as that user, the program keeps only the rights a TUN tunnel needs
// (ChildProcessOptions::user_id).
struct TunnelAccount {
  unsigned uid = 0;
  unsigned gid = 0;
};

// QOR_TUNNEL_UID with the tunnel group, when this process runs as root and both are numeric ids
// (a user without a group runs with the group of the same number). Nothing when QOR_TUNNEL_UID is
// not set or this process is not root: the program then runs as the agent's own user. A value that
// is set but is no user id fails, so that a broken setting never quietly leaves the program root.
Result<std::optional<TunnelAccount>> tunnel_account();

// Lets the tunnel account at its files. Each of `passages`, folders of this process's own from the
// top down, may then be entered (not listed) by the account's group; `own_folder`, created when
// missing, becomes the account's alone. No link is followed, and a passage that is not this
// process's own folder is refused.
Status open_folders_to_tunnel(std::span<const std::filesystem::path> passages, const std::filesystem::path& own_folder,
                              const TunnelAccount& account);

// Lets the account's group read `file`, a file of this process's own (mode 0640); no link is followed.
Status share_file_with_tunnel(const std::filesystem::path& file, const TunnelAccount& account);

}  // namespace qor::platform
