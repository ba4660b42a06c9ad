#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "qor/error.h"

namespace qor::platform {

// The full path of the running program.
Result<std::filesystem::path> current_executable();

// The file name this system gives the program `stem` ("qor_client" -> "qor_client" here,
// "qor_client.exe" where programs carry an extension).
std::string executable_file_name(std::string_view stem);

}  // namespace qor::platform
