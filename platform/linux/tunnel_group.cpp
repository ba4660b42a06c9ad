/*
 * Gives the group id named by QOR_TUNNEL_GID, but only to a process whose effective uid is 0;
 * without both there is no id.
 */
#include "qor/platform/tunnel_group.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace qor::platform {

std::optional<unsigned> tunnel_group_id() {
  const char* value = std::getenv("QOR_TUNNEL_GID");
  if (value == nullptr || ::geteuid() != 0) return std::nullopt;
  const std::string_view text(value);
  unsigned gid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), gid);
  // Only a whole unsigned decimal counts: "12x" parses 12 but stops short of the end, so it is
  // rejected.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return gid;
}

}  // namespace qor::platform
