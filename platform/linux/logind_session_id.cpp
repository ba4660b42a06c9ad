/*
 * Maps session names to numeric ids and back. Plain decimal names keep their value, and names
 * starting with "c" are shifted above the counter base, so the two ranges never overlap and each
 * id turns back into its own name.
 */
#include "qor/platform/linux/logind_session_id.h"

#include <charconv>

namespace qor::platform::linux_impl {
namespace {

constexpr SessionId kCounterBase = 0x80000000U;

// Plain decimal digits without a leading zero ("0" itself aside), below 2^31.
std::optional<SessionId> decimal_below_counter_base(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  SessionId value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value >= kCounterBase) return std::nullopt;
  return value;
}

}  // namespace

std::optional<SessionId> logind_session_id(std::string_view name) {
  if (name.starts_with('c')) {
    const auto counter = decimal_below_counter_base(name.substr(1));
    if (!counter) return std::nullopt;
    // Example: "c5" becomes 0x80000005, which logind_session_name prints as "c5" again.
    return kCounterBase + *counter;
  }
  return decimal_below_counter_base(name);
}

std::string logind_session_name(SessionId id) {
  if (id >= kCounterBase) return "c" + std::to_string(id - kCounterBase);
  return std::to_string(id);
}

}  // namespace qor::platform::linux_impl
