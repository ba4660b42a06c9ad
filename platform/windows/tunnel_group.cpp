#include "qor/platform/tunnel_group.h"

namespace qor::platform {

// The filter engine tells the tunnel program's traffic by its executable here, not by a group.
std::optional<unsigned> tunnel_group_id() { return std::nullopt; }

}  // namespace qor::platform
