#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace qor::agent::update {

// The installer's two passes over a whole package (hundreds of megabytes), done by the fastest
// library the build has.

// SHA-256 over bytes that arrive piece by piece (a download, as it comes in).
class Sha256Stream {
 public:
  Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  ~Sha256Stream();

  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything given, as 64 lowercase hexadecimal characters; nothing when it
  // cannot be computed. Call once, at the end.
  std::optional<std::string> finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The Ed25519 equation [S]B == R + [SHA-512(R || A || message)]A for a 32-byte key and a 64-byte
// signature. The strictness checks on R and S are the verifier's own.
bool ed25519_equation_holds(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> signature,
                            std::span<const std::uint8_t> message);

}  // namespace qor::agent::update
