/*
 * Hands out filter sessions, each holding its own nftables context that shares the engine's gate.
 * It also turns interface names into kernel indexes and maps every application path to the tunnel
 * group.
 */
#include "qor/platform/linux/nftables_filter_engine.h"

#include <net/if.h>

#include <cerrno>
#include <string>

#include "qor/platform/linux/nft_commands.h"
#include "qor/platform/linux/nftables_filter_session.h"
#include "qor/platform/tunnel_account.h"

namespace qor::platform::linux_impl {

EngineResult<std::unique_ptr<FilterSession>> NftablesFilterEngine::open_session() {
  auto context = NftContext::create(gate_);
  if (!context) return std::unexpected(context.error());
  return std::make_unique<NftablesFilterSession>(std::move(*context));
}

EngineResult<InterfaceId> NftablesFilterEngine::interface_id(std::string_view alias) {
  const std::string name(alias);
  errno = 0;
  // if_nametoindex returns 0 for an unknown name; when errno stays 0, the failure is reported as
  // ENODEV.
  const unsigned index = if_nametoindex(name.c_str());
  if (index == 0) {
    const int error = errno != 0 ? errno : ENODEV;
    return std::unexpected(EngineFailure{.code = static_cast<std::uint32_t>(error), .description = {}});
  }
  return InterfaceId{index};
}

// The path is ignored: every application becomes the tunnel group, so filters match by socket
// group, not by program.
EngineResult<ApplicationId> NftablesFilterEngine::application_id(const std::filesystem::path&) {
  if (!tunnel_gid_) {
    return std::unexpected(
        EngineFailure{.code = EINVAL, .description = "the tunnel program runs with no tunnel group (QOR_TUNNEL_GID unset, or not root)"});
  }
  return nft::group_application_id(*tunnel_gid_);
}

}  // namespace qor::platform::linux_impl

namespace qor::platform {

std::shared_ptr<FilterEngine> make_system_filter_engine() {
  // The engine gets whatever tunnel_group_id returns; without a group, application_id fails with
  // EINVAL.
  return std::make_shared<linux_impl::NftablesFilterEngine>(tunnel_group_id());
}

}  // namespace qor::platform
