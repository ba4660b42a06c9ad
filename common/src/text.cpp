/*
 * Validates UTF-8, trims Unicode white space, and compares strings without an early exit on the
 * first difference. Validation and trimming share sequence_length() to size a sequence from its
 * lead byte. Trimming also uses decode_at() to build each code point and previous_start() to walk
 * backward from the end.
 */
#include "qor/text.h"

#include <array>
#include <cstdint>

namespace qor {
namespace {

// Code points with the Unicode White_Space property.
constexpr std::array<char32_t, 25> kWhiteSpace = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

bool is_white_space(char32_t cp) {
  for (char32_t ws : kWhiteSpace) {
    if (ws == cp) return true;
  }
  return false;
}

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// Length of the UTF-8 sequence starting with `lead`, 0 for a byte that cannot start one.
std::size_t sequence_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 are left out because every two-byte sequence they start is overlong; leads above
  // 0xF4 would exceed U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

char32_t decode_at(std::string_view s, std::size_t i, std::size_t length) {
  const std::uint8_t lead = byte_at(s, i);
  // The lead keeps 7, 5, 4 or 3 payload bits and each continuation byte adds 6. Example: E2 80 83
  // gives 0x2, then 0x80, then 0x2003.
  char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte_at(s, i + k) & 0x3F);
  return cp;
}

// Start of the code point that ends just before `end` (text is valid UTF-8).
std::size_t previous_start(std::string_view s, std::size_t end) {
  // Steps back over continuation bytes and stops at index 0 at the latest. `end` must be above 0,
  // which the caller's end > begin ensures.
  std::size_t i = end - 1;
  while (i > 0 && (byte_at(s, i) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t lead = byte_at(s, i);
    const std::size_t length = sequence_length(lead);
    if (length == 0 || i + length > s.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((byte_at(s, i + k) & 0xC0) != 0x80) return false;
    }
    // Only these four leads allow a second byte whose full continuation range would be overlong, a
    // surrogate or too large, so only the second byte needs these extra checks.
    if (length > 1) {
      const std::uint8_t second = byte_at(s, i + 1);
      if (lead == 0xE0 && second < 0xA0) return false;  // overlong
      if (lead == 0xED && second > 0x9F) return false;  // surrogate
      if (lead == 0xF0 && second < 0x90) return false;  // overlong
      if (lead == 0xF4 && second > 0x8F) return false;  // above U+10FFFF
    }
    i += length;
  }
  return true;
}

std::string_view trim_unicode_whitespace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t length = sequence_length(byte_at(s, begin));
    // Stops at the first non-white code point, and also at a malformed lead or a truncated
    // sequence, keeping everything from there on.
    if (length == 0 || begin + length > s.size() || !is_white_space(decode_at(s, begin, length))) break;
    begin += length;
  }
  std::size_t end = s.size();
  // The end > begin bound stops the backward scan at what the forward scan consumed. An all-white
  // input gives an empty view.
  while (end > begin) {
    const std::size_t start = previous_start(s, end);
    if (!is_white_space(decode_at(s, start, end - start))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  // Only a length mismatch returns early. Equal lengths always visit every byte, OR-ing the XOR of
  // each pair.
  if (a.size() != b.size()) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned>(byte_at(a, i) ^ byte_at(b, i));
  }
  return difference == 0;
}

}  // namespace qor
