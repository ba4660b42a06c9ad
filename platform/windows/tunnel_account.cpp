#include "qor/platform/tunnel_account.h"

namespace qor::platform {

// The filter engine tells the tunnel program's traffic by its executable here, not by a group.
std::optional<unsigned> tunnel_group_id() { return std::nullopt; }

// The tunnel program runs as the service's own account here.
Result<std::optional<TunnelAccount>> tunnel_account() { return std::nullopt; }

Status open_folders_to_tunnel(std::span<const std::filesystem::path> /*passages*/,
                              const std::filesystem::path& /*own_folder*/, const TunnelAccount& /*account*/) {
  return fail("the tunnel program has no account of its own on this system");
}

Status share_file_with_tunnel(const std::filesystem::path& /*file*/, const TunnelAccount& /*account*/) {
  return fail("the tunnel program has no account of its own on this system");
}

}  // namespace qor::platform
