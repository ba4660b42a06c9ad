/*
 * Implements the encrypted transport for Secret Service sessions. offerEncrypted draws a private
 * exponent x and computes the public value 2^x mod p. accept checks the service's public value,
 * raises it to x to get the shared secret, and deriveKey turns that secret into the AES key. seal
 * and open then encrypt and decrypt with AES-128-CBC and PKCS#7 padding, carrying the IV in
 * SealedSecret.parameters. A transport must be accepted before seal or open work; a plain
 * transport (null key material) skips the exchange and passes bytes through unchanged.
 */
#include "core/storage/secret_transport.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <array>

namespace qor::client {

namespace {

// RFC 2409, 6.2: the Second Oakley Group, generator 2.
constexpr auto kPrimeHex =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";
// The prime is 1024 bits, so every public value and shared secret is written out as exactly 128
// bytes.
constexpr int kPrimeBytes = 128;
// AES-128 key length; also how many bytes of the 32-byte HKDF output block are kept.
constexpr int kKeyBytes = 16;
// AES block size: an IV is one block, and cipher text lengths are whole multiples of it.
constexpr int kIvBytes = 16;

// BN_clear_free zeroes the number before freeing it, so private exponents and shared secrets don't
// linger in freed memory.
struct BignumFree {
  void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using Bignum = std::unique_ptr<BIGNUM, BignumFree>;
struct BignumContextFree {
  void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Parses the group prime anew for each use; if parsing fails the pointer stays null, and callers
// report that as out of memory.
Bignum prime() {
  BIGNUM* number = nullptr;
  BN_hex2bn(&number, kPrimeHex);
  return Bignum(number);
}

// BN_bn2binpad writes big-endian and left-pads with zero bytes, so a value whose top bytes are
// zero still comes out at the full width.
QByteArray bytesOf(const BIGNUM* number, int width) {
  QByteArray bytes(width, '\0');
  BN_bn2binpad(number, reinterpret_cast<unsigned char*>(bytes.data()), width);
  return bytes;
}

// HKDF-SHA256 (RFC 5869) without salt or info, to one block of output.
std::array<unsigned char, kKeyBytes> deriveKey(const QByteArray& sharedSecret) {
  // HKDF's default salt is HashLen zero bytes (32 for SHA-256); the array is larger, but only 32
  // bytes of it are passed.
  std::array<unsigned char, EVP_MAX_MD_SIZE> zeroSalt{};
  std::array<unsigned char, EVP_MAX_MD_SIZE> pseudoRandomKey{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), zeroSalt.data(), 32, reinterpret_cast<const unsigned char*>(sharedSecret.constData()),
       static_cast<size_t>(sharedSecret.size()), pseudoRandomKey.data(), &length);
  // Expand step with empty info: T(1) = HMAC(PRK, 0x01) gives 32 bytes, more than the 16 needed,
  // so one block suffices.
  const unsigned char counter = 1;
  std::array<unsigned char, EVP_MAX_MD_SIZE> block{};
  HMAC(EVP_sha256(), pseudoRandomKey.data(), static_cast<int>(length), &counter, 1, block.data(), &length);
  std::array<unsigned char, kKeyBytes> key{};
  std::copy_n(block.begin(), kKeyBytes, key.begin());
  OPENSSL_cleanse(pseudoRandomKey.data(), pseudoRandomKey.size());
  OPENSSL_cleanse(block.data(), block.size());
  return key;
}

}  // namespace

// accepted turns true only once accept has derived aesKey; seal and open refuse to work until
// then.
struct SecretTransport::KeyMaterial {
  Bignum privateKey;
  QByteArray publicKey;
  std::array<unsigned char, kKeyBytes> aesKey{};
  bool accepted = false;

  ~KeyMaterial() { OPENSSL_cleanse(aesKey.data(), aesKey.size()); }
};

SecretTransport::SecretTransport(std::unique_ptr<KeyMaterial> keys) : _keys(std::move(keys)) {}
SecretTransport::SecretTransport(SecretTransport&&) noexcept = default;
SecretTransport& SecretTransport::operator=(SecretTransport&&) noexcept = default;
SecretTransport::~SecretTransport() = default;

// Null key material marks the plain transport; every method below checks _keys before anything
// else.
SecretTransport SecretTransport::plain() { return SecretTransport(nullptr); }

std::expected<SecretTransport, QString> SecretTransport::offerEncrypted() {
  const Bignum p = prime();
  const std::unique_ptr<BN_CTX, BignumContextFree> context(BN_CTX_secure_new());
  Bignum privateKey(BN_secure_new());
  Bignum publicKey(BN_new());
  Bignum generator(BN_new());
  if (!p || !context || !privateKey || !publicKey || !generator || !BN_set_word(generator.get(), 2)) {
    return std::unexpected(QStringLiteral("out of memory for the key exchange"));
  }
  // 1 < x < p - 1
  Bignum upper(BN_dup(p.get()));
  // x = a random value in [0, p - 3), plus 2, so x runs from 2 to p - 2. For example, the smallest
  // draw 0 gives x = 2 and the largest draw p - 4 gives x = p - 2.
  if (!upper || !BN_sub_word(upper.get(), 3) || !BN_priv_rand_range(privateKey.get(), upper.get()) ||
      !BN_add_word(privateKey.get(), 2) ||
      !BN_mod_exp(publicKey.get(), generator.get(), privateKey.get(), p.get(), context.get())) {
    return std::unexpected(QStringLiteral("could not make a key pair for the key exchange"));
  }
  auto keys = std::make_unique<KeyMaterial>();
  keys->privateKey = std::move(privateKey);
  // Only the padded public value is kept in plain memory; the private exponent stays in the secure
  // heap for accept.
  keys->publicKey = bytesOf(publicKey.get(), kPrimeBytes);
  return SecretTransport(std::move(keys));
}

QString SecretTransport::algorithm() const {
  return QString::fromLatin1(_keys ? kEncrypted : kPlain);
}

QVariant SecretTransport::offer() const { return _keys ? QVariant(_keys->publicKey) : QVariant(QString()); }

std::expected<void, QString> SecretTransport::accept(const QVariant& answer) {
  // A plain transport has nothing to agree on, so any answer is taken.
  if (!_keys) return {};
  const QByteArray peer = answer.toByteArray();
  const Bignum p = prime();
  Bignum peerKey(BN_bin2bn(reinterpret_cast<const unsigned char*>(peer.constData()), static_cast<int>(peer.size()),
                           nullptr));
  Bignum limit(BN_dup(p.get()));
  if (!p || !peerKey || !limit || !BN_sub_word(limit.get(), 1)) {
    return std::unexpected(QStringLiteral("out of memory for the key exchange"));
  }
  // The trivial keys (0, 1, p - 1 and anything outside the group) would give a known secret.
  if (peer.isEmpty() || BN_cmp(peerKey.get(), BN_value_one()) <= 0 || BN_cmp(peerKey.get(), limit.get()) >= 0) {
    return std::unexpected(QStringLiteral("the Secret Service answered the key exchange with an unusable key"));
  }
  const std::unique_ptr<BN_CTX, BignumContextFree> context(BN_CTX_secure_new());
  Bignum shared(BN_secure_new());
  if (!context || !shared || !BN_mod_exp(shared.get(), peerKey.get(), _keys->privateKey.get(), p.get(), context.get())) {
    return std::unexpected(QStringLiteral("could not complete the key exchange"));
  }
  // Padded to 128 bytes before hashing, so the key derivation always gets input of the same
  // length, whatever the leading bytes of the shared value.
  QByteArray secret = bytesOf(shared.get(), kPrimeBytes);
  _keys->aesKey = deriveKey(secret);
  // The raw shared secret is wiped once the key is derived; shared itself is cleared on
  // destruction by BN_clear_free.
  OPENSSL_cleanse(secret.data(), static_cast<size_t>(secret.size()));
  _keys->accepted = true;
  return {};
}

std::expected<SealedSecret, QString> SecretTransport::seal(const QByteArray& secret) const {
  // Plain: no parameters, and the value goes across as given.
  if (!_keys) return SealedSecret{.parameters = {}, .value = secret};
  if (!_keys->accepted) return std::unexpected(QStringLiteral("the key exchange is not complete"));
  QByteArray iv(kIvBytes, '\0');
  // PKCS#7 adds 1 to 16 bytes, so one extra block always suffices: a 20-byte secret seals to 32
  // bytes, and a 16-byte one also seals to 32.
  QByteArray sealed(secret.size() + kIvBytes, '\0');
  const CipherContext context(EVP_CIPHER_CTX_new());
  int written = 0;
  int last = 0;
  // A fresh random IV on every call, so the same secret sealed twice gives different cipher text.
  if (!context || RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), kIvBytes) != 1 ||
      !EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, _keys->aesKey.data(),
                          reinterpret_cast<const unsigned char*>(iv.constData())) ||
      !EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(sealed.data()), &written,
                         reinterpret_cast<const unsigned char*>(secret.constData()), static_cast<int>(secret.size())) ||
      !EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(sealed.data()) + written, &last)) {
    return std::unexpected(QStringLiteral("could not encrypt the secret"));
  }
  sealed.truncate(written + last);
  return SealedSecret{.parameters = iv, .value = sealed};
}

std::expected<QByteArray, QString> SecretTransport::open(const SealedSecret& sealed) const {
  if (!_keys) return sealed.value;
  if (!_keys->accepted) return std::unexpected(QStringLiteral("the key exchange is not complete"));
  // CBC cipher text must be a non-empty whole number of blocks, and the IV exactly one block;
  // anything else is rejected before OpenSSL sees it.
  if (sealed.parameters.size() != kIvBytes || sealed.value.isEmpty() || sealed.value.size() % kIvBytes != 0) {
    return std::unexpected(QStringLiteral("the Secret Service sent a secret of the wrong shape"));
  }
  QByteArray plain(sealed.value.size(), '\0');
  const CipherContext context(EVP_CIPHER_CTX_new());
  int written = 0;
  int last = 0;
  if (!context ||
      !EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, _keys->aesKey.data(),
                          reinterpret_cast<const unsigned char*>(sealed.parameters.constData())) ||
      !EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                         reinterpret_cast<const unsigned char*>(sealed.value.constData()),
                         static_cast<int>(sealed.value.size())) ||
      !EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &last)) {
    // A failed decrypt (wrong key or bad padding) may leave partial plain text in the buffer, so
    // the buffer is wiped before returning.
    OPENSSL_cleanse(plain.data(), static_cast<size_t>(plain.size()));
    return std::unexpected(QStringLiteral("could not decrypt the secret the Secret Service sent"));
  }
  // Drops the padding: the final step reports only the real bytes of the last block.
  plain.truncate(written + last);
  return plain;
}

}  // namespace qor::client
