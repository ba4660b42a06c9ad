/*
 * Parses a comma-separated filter text into a default level and prefix directives, and decides
 * whether a level and target pass.
 */
#include "log/log_filter.h"

namespace qor::log {
namespace {

std::string_view trim_spaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Matches whole path segments: "qor_agent" covers "qor_agent::ipc" but not "qor_agentx".
bool covers(std::string_view prefix, std::string_view target) {
  if (!target.starts_with(prefix)) return false;
  const std::string_view rest = target.substr(prefix.size());
  return rest.empty() || rest.starts_with("::");
}

}  // namespace

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
  LogFilter filter;
  bool any = false;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view entry = trim_spaces(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // Empty entries, as in "info,,debug" or a trailing comma, are skipped without failing. A later
    // bare level replaces an earlier one, so that example ends with default debug.
    if (entry.empty()) continue;
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      const auto level = parse_level(entry);
      if (!level) return std::nullopt;
      filter.default_level_ = *level;
    } else {
      const std::string_view prefix = trim_spaces(entry.substr(0, equals));
      const auto level = parse_level(trim_spaces(entry.substr(equals + 1)));
      if (prefix.empty() || !level) return std::nullopt;
      filter.directives_.push_back({std::string(prefix), *level});
    }
    any = true;
  }
  if (!any) return std::nullopt;
  return filter;
}

LogFilter LogFilter::parse_or_default(const char* text) {
  if (text != nullptr) {
    if (auto filter = parse(text)) return *std::move(filter);
  }
  // kDefault is a valid text, so parse returns a filter here.
  return *parse(kDefault);
}

bool LogFilter::passes(Level level, std::string_view target) const {
  Level threshold = default_level_;
  std::size_t best = 0;
  for (const Directive& directive : directives_) {
    // Because of ">=", a later directive with an equally long prefix wins. With
    // "info,qor_agent=debug", the target "qor_agent::ipc" gets threshold debug, so info and debug
    // pass but trace does not.
    if (directive.prefix.size() >= best && covers(directive.prefix, target)) {
      threshold = directive.level;
      best = directive.prefix.size();
    }
  }
  return level != Level::off && threshold != Level::off && level <= threshold;
}

}  // namespace qor::log
