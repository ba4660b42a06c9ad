#include "qor/platform/secure_random.h"

#include <sodium.h>

#include <cstdlib>

namespace qor::platform {

void fill_secure_random(std::span<std::uint8_t> out) {
  // libsodium reads the kernel's random source (getrandom / RtlGenRandom).
  if (sodium_init() < 0) std::abort();
  randombytes_buf(out.data(), out.size());
}

}  // namespace qor::platform
