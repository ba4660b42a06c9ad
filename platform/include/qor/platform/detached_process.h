#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "qor/error.h"

namespace qor::platform {

// The user a started program runs as.
struct ProcessCredentials {
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};

struct DetachedLaunch {
  std::filesystem::path program;
  std::vector<std::string> arguments;  // without the program itself
  std::filesystem::path working_folder;
  // "NAME=value" entries; nothing means the starter's own environment.
  std::optional<std::vector<std::string>> environment;
  // Nothing means the starter's own user.
  std::optional<ProcessCredentials> credentials;
  // Also leave the starter's service, so that stopping the service does not end the program
  // (a service manager ends every process of a service it stops, detached or not) and the
  // program is not bound by the service's own restrictions. Where the starter runs as a service,
  // this takes the service manager's help; that may fail where the plain start would not.
  bool break_away = false;
};

// Starts a program that belongs to nobody: not a child of the caller, in no job or session of
// the caller, with no standard input, output or error and default signal handling, so that it
// outlives the caller and the caller's service. Returns once the program is running (or failed
// to start); nothing of it is kept.
Status start_detached(const DetachedLaunch& launch);

}  // namespace qor::platform
