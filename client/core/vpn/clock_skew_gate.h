#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace qor::client {

// Refuses a connect while the device clock is far off the server's: the tunnel's handshake checks
// time, and the user can fix the clock.
namespace clock_skew_gate {

// Skews up to this size (either way) pass.
inline constexpr std::chrono::minutes kTolerance{5};

// The warning for a skew (server time minus device time), or nothing when it passes or is unknown.
std::optional<QString> warning(std::optional<std::chrono::milliseconds> skew);

// The skew in whole minutes, truncated towards zero.
long long wholeMinutes(std::chrono::milliseconds skew);

}  // namespace clock_skew_gate
}  // namespace qor::client
