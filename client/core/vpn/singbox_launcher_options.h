#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace qor::client {

struct SingboxLauncherOptions {
  // Where sing-box is looked for: the folder of the running program.
  std::filesystem::path executableFolder;
  // The private folder of the configuration file.
  std::filesystem::path runtimeFolder;
  std::string dohResolver;
  // A TUN start that survives this long counts as up.
  std::chrono::milliseconds tunStartWindow{700};
  // A stopped sing-box has this long to end before it is killed.
  std::chrono::milliseconds stopLimit{std::chrono::seconds(5)};

  static SingboxLauncherOptions forThisProgram(std::string dohResolver);
};

}  // namespace qor::client
