#pragma once

#include <string_view>

namespace qor {

// True when `bytes` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Removes leading and trailing Unicode white space (the White_Space property) from valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// Compares two byte strings in time that depends only on their length, not on where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace qor
