#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qor/platform/session_directory.h"

namespace qor::platform::linux_impl {

// logind names a session by its kernel audit session id ("2") or, where the kernel has no audit
// ids, by a counter of its own ("c1"). The token table and the logs want one number per session
// that never changes while the session lives: a decimal name keeps its value (so the logs show the
// number loginctl shows), and "cN" becomes 2^31 + N. Both forms stay below 2^31 in practice (the
// counters start at 1 with each boot), so the two ranges never meet. Any other name, a leading zero
// or a number past those ranges has no id: such a session is left out, never confused with another.
std::optional<SessionId> logind_session_id(std::string_view name);

// The logind name a session id stands for: the other way round.
std::string logind_session_name(SessionId id);

}  // namespace qor::platform::linux_impl
