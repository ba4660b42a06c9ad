/*
 * Draws random bytes from OpenSSL's RAND_bytes and shapes them into tokens, hex strings, UUIDs and
 * alphabet codes. A failed draw aborts the process.
 */
#include "random_text.h"

#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "qor/hex.h"

namespace qor::dev_backend {

namespace {

std::vector<std::uint8_t> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // RAND_bytes is not called for zero bytes, so an empty request yields an empty vector.
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    // Without a working CSPRNG nothing this server hands out would be worth anything.
    std::fputs("qor-dev-backend: the random source failed\n", stderr);
    std::abort();
  }
  return bytes;
}

}  // namespace

std::string random_token(std::size_t bytes) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  const std::vector<std::uint8_t> raw = random_bytes(bytes);
  std::string text;
  // Packs bytes into a bit buffer and emits 6 bits per character: 3 bytes give 4 characters, and
  // 16 bytes give 21 full characters plus one more.
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const std::uint8_t byte : raw) {
    buffer = (buffer << 8U) | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      text.push_back(kAlphabet[(buffer >> static_cast<unsigned>(bits)) & 0x3FU]);
    }
  }
  // Leftover bits are padded with zeros on the right, so 1 byte leaves 2 bits and yields 2
  // characters in total.
  if (bits > 0) text.push_back(kAlphabet[(buffer << static_cast<unsigned>(6 - bits)) & 0x3FU]);
  return text;
}

std::string random_hex(std::size_t bytes) { return to_hex(random_bytes(bytes)); }

std::string random_uuid() {
  std::vector<std::uint8_t> raw = random_bytes(16);
  // Sets the version nibble to 4 and the variant bits to binary 10.
  raw[6] = static_cast<std::uint8_t>((raw[6] & 0x0FU) | 0x40U);
  raw[8] = static_cast<std::uint8_t>((raw[8] & 0x3FU) | 0x80U);
  const std::string hex = to_hex(raw);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

std::string random_from(std::string_view alphabet, std::size_t length) {
  std::string text;
  text.reserve(length);
  // Rejection sampling keeps every character equally likely.
  const std::size_t limit = 256 - (256 % alphabet.size());
  while (text.size() < length) {
    // Draws `length` bytes per round until enough have been kept.
    for (const std::uint8_t byte : random_bytes(length)) {
      if (byte < limit && text.size() < length) text.push_back(alphabet[byte % alphabet.size()]);
    }
  }
  return text;
}

}  // namespace qor::dev_backend
