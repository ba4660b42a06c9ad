#include "access_code.h"

#include "random_text.h"

namespace qor::dev_backend {

namespace {

constexpr std::string_view kPrefix = "QOR-";

bool is_code_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '9'); }

}  // namespace

bool is_access_code(std::string_view text) {
  // The length is 18, the four-character prefix plus fourteen. In the body, indices 4 and 9 must
  // be '-' and the other twelve must be code characters.
  if (text.size() != kPrefix.size() + 14 || !text.starts_with(kPrefix)) return false;
  const std::string_view body = text.substr(kPrefix.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    const bool separator_slot = i == 4 || i == 9;
    if (separator_slot ? body[i] != '-' : !is_code_char(body[i])) return false;
  }
  return true;
}

std::string generate_access_code() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  const std::string body = random_from(kAlphabet, 12);
  return std::string(kPrefix) + body.substr(0, 4) + "-" + body.substr(4, 4) + "-" + body.substr(8, 4);
}

}  // namespace qor::dev_backend
