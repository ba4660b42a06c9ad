/*
 * Doubles the wait after each call, bounded below by the first wait and above by the longest.
 */
#include "core/updates/reconnect_backoff.h"

#include <algorithm>

namespace qor::client {

ReconnectBackoff::ReconnectBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest)
    : _first(first), _longest(std::max(first, longest)), _current(first) {}

std::chrono::milliseconds ReconnectBackoff::next() {
  const auto wait = _current;
  _current = std::clamp(_current * 2, _first, _longest);
  return wait;
}

}  // namespace qor::client
