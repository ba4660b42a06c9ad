#pragma once

#include <optional>
#include <string_view>

namespace qor::log {

// Ordered from the most to the least important; a filter level passes itself and everything above.
enum class Level { off, error, warn, info, debug, trace };

std::optional<Level> parse_level(std::string_view text);

// The level as printed in a log line, right-aligned in five columns (" INFO").
std::string_view padded_name(Level level);

}  // namespace qor::log
