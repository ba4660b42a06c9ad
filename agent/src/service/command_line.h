#pragma once

#include <span>
#include <string_view>

namespace qor::agent::service {

enum class RunMode { print_version, foreground, service };

// Arguments are compared exactly and anywhere on the line; unknown ones are ignored.
// The version wins over the foreground flag.
RunMode parse_command_line(std::span<const std::string_view> arguments);

}  // namespace qor::agent::service
