/*
 * Gives update tests whole-file helpers and an in-memory copy of the agent's log. read_text and
 * write_text read or replace a file in binary mode. CapturedLog installs its Sink at trace level
 * when it is constructed and calls log::shutdown when it is destroyed. Between those two points,
 * every record is formatted and appended under the sink's mutex, and lines hands out a copy taken
 * under that same lock.
 */
#include "update_test_support.h"

#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "log/log_backend.h"
#include "log/log_filter.h"
#include "log/log_sink.h"

namespace qor::testing {

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const std::filesystem::path& file, const std::string& text, bool executable) {
  std::filesystem::create_directories(file.parent_path());
  // Truncates any existing file. The stream is a temporary, so it is flushed and closed before the
  // permissions below change.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  if (executable) {
    std::filesystem::permissions(file, std::filesystem::perms(0755), std::filesystem::perm_options::replace);
  }
}

struct CapturedLog::Sink final : log::LogSink {
  void write(const log::LogRecord& record) override {
    std::lock_guard lock(mutex);
    // Records can arrive from several threads, so each append holds the same mutex that lines()
    // takes when it copies.
    lines.push_back(log::format_line(record, false));
  }
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

CapturedLog::CapturedLog() : sink_(std::make_shared<Sink>()) {
  log::install(*log::LogFilter::parse("trace"), sink_);
}

CapturedLog::~CapturedLog() { log::shutdown(); }

std::vector<std::string> CapturedLog::lines() const {
  std::lock_guard lock(sink_->mutex);
  return sink_->lines;
}

std::vector<std::string> CapturedLog::lines_containing(const std::string& text) const {
  std::vector<std::string> found;
  // Searches the copy returned by lines(), so the sink's lock is not held while searching, and
  // matching strings can be moved out.
  for (auto& line : lines()) {
    if (line.find(text) != std::string::npos) found.push_back(std::move(line));
  }
  return found;
}

}  // namespace qor::testing
