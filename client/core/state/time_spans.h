#pragma once

#include <QtGlobal>

namespace qor::client {

// Spans of time in seconds, for the labels that say how long ago something was or how long is left.
inline constexpr qint64 kSecondsPerMinute = 60;
inline constexpr qint64 kSecondsPerHour = 60 * kSecondsPerMinute;
inline constexpr qint64 kSecondsPerDay = 24 * kSecondsPerHour;

}  // namespace qor::client
