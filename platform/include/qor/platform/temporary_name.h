#pragma once

#include <string>
#include <string_view>

namespace qor::platform {

// A fresh name for a temporary file beside the file `name` ("agent.tok" -> "agent.tok.<16 random
// hex digits>.tmp"): nobody can have put anything under it beforehand.
std::string unique_temporary_name(std::string_view name);

}  // namespace qor::platform
