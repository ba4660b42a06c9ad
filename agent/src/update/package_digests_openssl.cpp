// OpenSSL uses the processor's SHA instructions where present, several times faster than portable
// code on packages of hundreds of megabytes.
#include <openssl/evp.h>

#include <array>
#include <memory>

#include "qor/hex.h"
#include "update/package_digests.h"

namespace qor::agent::update {

// The context is created and set up for SHA-256 together with the object. If either step fails,
// healthy starts out false, and the first failed update also leaves it false for good.
struct Sha256Stream::State {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  bool healthy = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
};

Sha256Stream::Sha256Stream() : state_(std::make_unique<State>()) {}

Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::span<const std::uint8_t> bytes) {
  if (state_->healthy) state_->healthy = EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) == 1;
}

std::optional<std::string> Sha256Stream::finish_hex() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  // A digest whose length is not 32 bytes is refused.
  const bool done = state_->healthy && EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) == 1 &&
                    length == digest.size();
  // Cleared whatever the outcome, so any later call to finish_hex returns nothing.
  state_->healthy = false;
  if (!done) return std::nullopt;
  return to_hex(digest);
}

bool ed25519_equation_holds(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> signature,
                            std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> public_key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), &EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // No message digest is given to the init call because Ed25519 hashes the message itself. A key
  // OpenSSL cannot build, a missing context, or any verify result other than 1 counts as the
  // equation not holding.
  return public_key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) == 1 &&
         EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace qor::agent::update
