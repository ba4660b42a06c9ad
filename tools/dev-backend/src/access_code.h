#pragma once

#include <string>
#include <string_view>

namespace qor::dev_backend {

// "QOR-" and three groups of four characters from A-Z and 2-9.
bool is_access_code(std::string_view text);

// A fresh code in that form; I and O are left out so a code read aloud is never ambiguous.
std::string generate_access_code();

}  // namespace qor::dev_backend
