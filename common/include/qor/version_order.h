#pragma once

#include <string_view>

namespace qor {

// True when release version `a` is newer than `b`. A suffix after the first "-" is ignored; the
// rest is compared component by component at the dots, as many as the longer version has. A
// component is a whole number (surrounding white space and a sign allowed); a missing one, or
// one that is not a whole number that fits 64 bits, counts as 0 ("1.0" and "1.0.0" are equal).
bool is_newer_version(std::string_view a, std::string_view b);

}  // namespace qor
