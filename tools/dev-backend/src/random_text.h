#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qor::dev_backend {

// All values come from OpenSSL's CSPRNG: tokens and codes here stand in for real secrets.

// `bytes` random bytes as base64url without padding.
std::string random_token(std::size_t bytes);

// `bytes` random bytes as lowercase hexadecimal.
std::string random_hex(std::size_t bytes);

// A version-4 UUID in its 36-character lowercase form.
std::string random_uuid();

// `length` characters drawn uniformly from `alphabet`.
std::string random_from(std::string_view alphabet, std::size_t length);

}  // namespace qor::dev_backend
