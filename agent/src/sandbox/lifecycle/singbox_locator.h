#pragma once

#include <filesystem>
#include <optional>

#include "qor/error.h"

namespace qor::agent::sandbox {

// Where the tunnel program may be, in the order they are tried.
struct SingboxSearchPlaces {
  std::optional<std::filesystem::path> override_path;   // QOR_SINGBOX_EXE, when set to valid UTF-8
  std::filesystem::path agent_folder;                   // the folder of the running agent
  std::optional<std::filesystem::path> install_folder;  // the install location's "bin" folder

  // The places of this process: its environment and its own executable.
  static SingboxSearchPlaces from_environment();
};

// The first candidate that names an existing file (a folder does not count): the override, then the
// program beside the agent, then the one in the install folder. The failure names the candidates tried.
Result<std::filesystem::path> locate(const SingboxSearchPlaces& places);

// locate() over this process's own search places.
Result<std::filesystem::path> locate();

}  // namespace qor::agent::sandbox
