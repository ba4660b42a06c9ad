/*
 * Converts level names to Level values without regard to case, and gives each level its
 * five-column label for log lines.
 */
#include "log/log_level.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace qor::log {

std::optional<Level> parse_level(std::string_view text) {
  std::string lower(text);
  // Lowercasing first makes "INFO" and "Info" match. Taking the byte as unsigned char keeps
  // tolower defined for bytes above 127.
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Both "warn" and "warning" map to Level::warn. Any other text, including an empty one, gives
  // nothing.
  static constexpr std::array<std::pair<std::string_view, Level>, 7> kNames{{{"off", Level::off},
                                                                             {"error", Level::error},
                                                                             {"warn", Level::warn},
                                                                             {"warning", Level::warn},
                                                                             {"info", Level::info},
                                                                             {"debug", Level::debug},
                                                                             {"trace", Level::trace}}};
  for (const auto& [name, level] : kNames) {
    if (name == lower) return level;
  }
  return std::nullopt;
}

std::string_view padded_name(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return " WARN";
    case Level::info: return " INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
    case Level::off: break;
  }
  // Reached for Level::off or a value outside the enum, and keeps the five-column width.
  return "  OFF";
}

}  // namespace qor::log
