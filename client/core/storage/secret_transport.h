#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <expected>
#include <memory>

namespace qor::client {

// A secret as it travels between the app and the Secret Service in one session: the algorithm's
// parameters (the AES initialisation vector) and the value (the cipher text).
struct SealedSecret {
  QByteArray parameters;
  QByteArray value;
};

// How secrets cross the session bus, negotiated when a Secret Service session opens.
// "dh-ietf1024-sha256-aes128-cbc-pkcs7": a Diffie-Hellman exchange in the 1024-bit MODP group of
// RFC 2409, HKDF-SHA256 (no salt, no info) to a 128-bit key, AES-128-CBC with PKCS#7 padding and
// a fresh IV per secret, so that nothing else on the bus reads them. "plain" only where a service
// offers nothing else. The key material is wiped when the transport goes.
class SecretTransport {
 public:
  static constexpr auto kEncrypted = "dh-ietf1024-sha256-aes128-cbc-pkcs7";
  static constexpr auto kPlain = "plain";

  // An encrypted transport's first half: a fresh key pair whose public half goes to the service.
  static std::expected<SecretTransport, QString> offerEncrypted();
  static SecretTransport plain();

  SecretTransport(SecretTransport&&) noexcept;
  SecretTransport& operator=(SecretTransport&&) noexcept;
  ~SecretTransport();

  QString algorithm() const;
  // OpenSession's input: the public key (encrypted) or an empty string (plain).
  QVariant offer() const;
  // Derives the shared key from the service's public key (OpenSession's output).
  std::expected<void, QString> accept(const QVariant& answer);

  std::expected<SealedSecret, QString> seal(const QByteArray& secret) const;
  std::expected<QByteArray, QString> open(const SealedSecret& sealed) const;

 private:
  struct KeyMaterial;
  explicit SecretTransport(std::unique_ptr<KeyMaterial> keys);

  std::unique_ptr<KeyMaterial> _keys;  // null for plain
};

}  // namespace qor::client
