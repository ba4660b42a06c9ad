#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_level.h"

namespace qor::log {

// Which lines pass: a default level plus levels for target prefixes, as in "info,qor_agent=debug".
// A prefix covers the target itself and its sub-targets ("qor_agent" covers "qor_agent::ipc");
// the longest matching prefix decides.
class LogFilter {
 public:
  static constexpr std::string_view kDefault = "info,qor_agent=debug";

  // Nothing for a text that is empty or has an entry that is not "level" or "target=level".
  static std::optional<LogFilter> parse(std::string_view text);

  // The filter from `text` when it is valid, the default filter otherwise.
  static LogFilter parse_or_default(const char* text);

  bool passes(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string prefix;
    Level level;
  };
  Level default_level_ = Level::error;
  std::vector<Directive> directives_;
};

}  // namespace qor::log
