#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qor::agent::update {

// The verifier's two passes over a whole package (hundreds of megabytes), done by the fastest
// library the build has.

// The SHA-256 digest as 64 lowercase hexadecimal characters; nothing when it cannot be computed.
std::optional<std::string> sha256_hex(std::span<const std::uint8_t> bytes);

// The Ed25519 equation [S]B == R + [SHA-512(R || A || message)]A for a 32-byte key and a 64-byte
// signature. The strictness checks on R and S are the verifier's own.
bool ed25519_equation_holds(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> signature,
                            std::span<const std::uint8_t> message);

}  // namespace qor::agent::update
