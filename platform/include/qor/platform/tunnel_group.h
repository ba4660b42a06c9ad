#pragma once

#include <optional>

namespace qor::platform {

// The group the tunnel program runs with, so that the firewall can tell its traffic apart: the value
// of QOR_TUNNEL_GID when it is a numeric group id and this process may change groups (runs as root).
// Nothing otherwise, and the tunnel program then keeps the agent's group.
std::optional<unsigned> tunnel_group_id();

}  // namespace qor::platform
