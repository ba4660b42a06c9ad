#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace qor::updater::testing {

// Tests here call the shared temporary folder by this name.
using TempFolder = ::qor::testing::TempDir;

inline std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The messages of an updater log, each line checked for the "[<unix seconds>] " stamp.
inline std::vector<std::string> log_messages(const std::filesystem::path& log) {
  std::vector<std::string> messages;
  std::istringstream lines(read_text(log));
  static const std::regex stamped(R"(\[(\d+)\] (.*))");
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, stamped)) {
      messages.push_back(match[2]);
    } else {
      messages.push_back("UNSTAMPED: " + line);
    }
  }
  return messages;
}

}  // namespace qor::updater::testing
