#pragma once

#include <filesystem>

namespace qor::platform {

// Machine-wide application data (PROGRAMDATA when set to valid UTF-8, else the system default).
std::filesystem::path program_data_folder();

// Where programs are installed (ProgramFiles when set, else the system default).
std::filesystem::path program_files_folder();

// The folder of the running executable.
std::filesystem::path executable_folder();

// The agent's own data: program data + "QOR". Computed afresh at every call.
std::filesystem::path agent_data_folder();

}  // namespace qor::platform
