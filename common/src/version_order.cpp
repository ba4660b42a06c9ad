/*
 * Decides whether one dotted version string is newer than another. components cuts off everything
 * from the first hyphen and splits the rest at each dot, keeping empty pieces. component_value
 * reads one piece as a signed 64-bit whole number, giving 0 for a missing or unreadable piece.
 * is_newer_version compares the pieces left to right.
 */
#include "qor/version_order.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <vector>

namespace qor {
namespace {

std::vector<std::string_view> components(std::string_view version) {
  // Everything from the first hyphen is dropped, so "0.1.40-rc1" compares equal to "0.1.40" and
  // neither is newer.
  version = version.substr(0, version.find('-'));
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = version.find('.');
    parts.push_back(version.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    version.remove_prefix(dot + 1);
  }
}

std::int64_t component_value(const std::vector<std::string_view>& parts, std::size_t index) {
  if (index >= parts.size()) return 0;
  std::string_view text = parts[index];
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return 0;
  text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
  // from_chars takes a "-" but not a "+".
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole trimmed text must parse: "2x" stops early, and a value past 64 bits reports out of
  // range, so both give 0.
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

bool is_newer_version(std::string_view a, std::string_view b) {
  const auto left = components(a);
  const auto right = components(b);
  // Runs to the longer list with missing pieces as 0, so "1.0" against "1.0.0" finds no difference
  // and returns false.
  for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
    const auto x = component_value(left, i);
    const auto y = component_value(right, i);
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace qor
