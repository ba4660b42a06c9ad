/*
 * Appends timestamped lines to one log file. for_this_machine places the file under logs in the
 * agent data folder. write recreates missing folders before every line, so a deleted logs folder
 * comes back.
 */
#include "updater_log.h"

#include <chrono>
#include <fstream>
#include <string>

#include "qor/platform/known_folders.h"

namespace qor::updater {

UpdaterLog UpdaterLog::for_this_machine() {
  return UpdaterLog(platform::agent_data_folder() / "logs" / "updater.log");
}

void UpdaterLog::write(std::string_view message) const {
  std::error_code ignored;
  std::filesystem::create_directories(file_.parent_path(), ignored);
  // Whole seconds since the Unix epoch from the system clock, giving lines such as "[<seconds>]
  // swapping files…".
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::string line = "[" + std::to_string(seconds) + "] ";
  line += message;
  line += '\n';
  std::ofstream out(file_, std::ios::binary | std::ios::app);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace qor::updater
