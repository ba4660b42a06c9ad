#pragma once

#include <filesystem>
#include <string_view>

namespace qor::updater {

// The updater's only output: one line per message, "[<unix seconds>] <message>". The file is
// opened, appended to and closed for every line, so each line survives whatever comes next;
// failures to log are ignored.
class UpdaterLog {
 public:
  explicit UpdaterLog(std::filesystem::path file) : file_(std::move(file)) {}

  // The log of this machine's agent data folder.
  static UpdaterLog for_this_machine();

  void write(std::string_view message) const;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace qor::updater
