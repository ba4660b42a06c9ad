#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace qor::testing {

// Tests here call the shared temporary folder by this name.
using TempFolder = TempDir;

// The failure text of an outcome, empty on success.
template <typename T>
std::string failure_text(const std::expected<T, std::string>& outcome) {
  return outcome ? std::string() : outcome.error();
}

std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, const std::string& text, bool executable = false);

// While alive, the agent's log lines are kept in memory (all levels) for the test to read.
class CapturedLog {
 public:
  CapturedLog();
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;
  ~CapturedLog();

  std::vector<std::string> lines() const;
  std::vector<std::string> lines_containing(const std::string& text) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
};

}  // namespace qor::testing
