#pragma once

#include <windows.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "qor/error.h"
#include "qor/platform/windows/unique_handle.h"

namespace qor::platform::windows_impl {

// "program" "arg" ...: each part quoted as CommandLineToArgvW reads it back.
std::wstring command_line(const std::filesystem::path& program, std::span<const std::string> arguments);

// The standard handles a started program gets; null ones are left out.
struct StandardHandles {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

// Starts `program` with exactly the given standard handles inherited and no other handle of
// ours. `flags` are CreateProcessW's creation flags.
Result<PROCESS_INFORMATION> start_process(const std::filesystem::path& program, std::span<const std::string> arguments,
                                          const StandardHandles& handles, DWORD flags,
                                          const std::filesystem::path& working_folder = {});

// The "NUL" device, inheritable, for standard handles that lead nowhere.
Result<UniqueHandle> open_null_device();

// Makes a copy of `handle` that child processes may inherit.
Result<UniqueHandle> inheritable_copy(HANDLE handle);

}  // namespace qor::platform::windows_impl
