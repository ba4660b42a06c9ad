/*
 * Maps the arguments to a run mode. It checks for the version flag first, then the foreground
 * flag, and falls back to service.
 */
#include "service/command_line.h"

#include <algorithm>

namespace qor::agent::service {

RunMode parse_command_line(std::span<const std::string_view> arguments) {
  // Matches either the long or the short spelling of a flag.
  const auto given = [&](std::string_view a, std::string_view b) {
    return std::ranges::any_of(arguments, [&](std::string_view arg) { return arg == a || arg == b; });
  };
  if (given("--version", "-V")) return RunMode::print_version;
  if (given("--foreground", "-f")) return RunMode::foreground;
  return RunMode::service;
}

}  // namespace qor::agent::service
