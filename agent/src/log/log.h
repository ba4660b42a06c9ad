#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "log/log_level.h"

namespace qor::log {

// Hands a finished message to the installed log backend, if the filter passes it.
bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string message);

// The logger of one module; its target names the module in every line ("qor_agent::ipc").
class Logger {
 public:
  constexpr explicit Logger(std::string_view target) : target_(target) {}

  template <typename... Args>
  void error(fmt::format_string<Args...> format, Args&&... args) const {
    emit(Level::error, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void warn(fmt::format_string<Args...> format, Args&&... args) const {
    emit(Level::warn, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void info(fmt::format_string<Args...> format, Args&&... args) const {
    emit(Level::info, format, std::forward<Args>(args)...);
  }
  template <typename... Args>
  void debug(fmt::format_string<Args...> format, Args&&... args) const {
    emit(Level::debug, format, std::forward<Args>(args)...);
  }

  std::string_view target() const { return target_; }

 private:
  template <typename... Args>
  void emit(Level level, fmt::format_string<Args...> format, Args&&... args) const {
    if (enabled(level, target_)) write(level, target_, fmt::format(format, std::forward<Args>(args)...));
  }

  std::string_view target_;
};

}  // namespace qor::log
