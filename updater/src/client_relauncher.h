#pragma once

#include <filesystem>

#include "qor/error.h"
#include "qor/platform/session_directory.h"

namespace qor::updater {

// Starts the desktop client again for whoever sits at the console, as that user.
class ClientRelauncher {
 public:
  explicit ClientRelauncher(const platform::SessionDirectory& sessions) : sessions_(sessions) {}

  // "no active console session" when nobody is at the console.
  Status relaunch(const std::filesystem::path& client, const std::filesystem::path& working_folder) const;

 private:
  const platform::SessionDirectory& sessions_;
};

}  // namespace qor::updater
