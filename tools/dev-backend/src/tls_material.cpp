/*
 * Keeps a private development certificate authority on disk and issues a fresh server certificate
 * from it for the given host names. prepare creates and restricts the folder, then reuses the CA
 * from ca.pem and ca.key when load_authority accepts it, and otherwise makes a new one through
 * create_authority. It then generates a P-256 server key, has issue sign a certificate with the
 * CA, and writes the key and the certificate-plus-CA chain. issue serves both certificates and
 * signs with the subject key itself when given no issuer. OpenSSL failures become an Error through
 * openssl_error, and files are written through write_file's temporary-and-rename.
 */
#include "tls_material.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

namespace qor::dev_backend {

namespace {

// Turns an OpenSSL free function, passed as a template value, into a unique_ptr deleter. Each
// owned handle is then released by its matching free call when the pointer leaves scope, including
// on every early return below.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

// Ten years of 365 days, 315,360,000 seconds, so the CA outlives many server certificates.
constexpr long kCaLifetimeSeconds = 10L * 365 * 24 * 3600;
// 397 days, 34,300,800 seconds; load_authority also uses it as the horizon for deciding whether
// the stored CA is still usable.
constexpr long kServerLifetimeSeconds = 397L * 24 * 3600;
// Issued an hour in the past so a client whose clock runs a little behind still accepts it.
constexpr long kBackdateSeconds = 3600;

// Takes the first queued OpenSSL error code and clears the rest of the queue, so a later call does
// not report stale errors. With an empty queue only `what` is returned; otherwise the library text
// is returned with `what` as context.
Error openssl_error(const std::string& what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return Error(what);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return Error(text).context(what);
}

// EVP_EC_gen returns null on failure, and that becomes an error here instead of a null key
// reaching issue.
Result<KeyPtr> generate_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return fail(openssl_error("generate P-256 key"));
  return key;
}

// The context names the issuer and subject certificates, so values such as
// subject_key_identifier=hash and authority_key_identifier=keyid:always can be computed from them.
// The no-database setting means no config file is consulted. The extension is appended at the end
// (-1), and the local handle is released after the add.
Status add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  if (!extension || X509_add_ext(cert, extension.get(), -1) != 1) {
    return fail(openssl_error("add extension " + std::string(OBJ_nid2sn(nid)) + "=" + value));
  }
  return {};
}

// Appends the fixed organisation entry and then the common name, both as UTF-8; the length -1
// makes each value be read up to its terminator.
Status set_name(X509_NAME* name, const std::string& common_name) {
  const auto add = [&](const char* field, const std::string& value) {
    return X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) == 1;
  };
  if (!add("O", "QOR development") || !add("CN", common_name)) return fail(openssl_error("set certificate name"));
  return {};
}

// What differs between the CA and server certificates: the name, the validity length and the
// extensions as (NID, config-text) pairs, added in list order.
struct CertificateRequest {
  std::string common_name;
  long lifetime_seconds = 0;
  std::vector<std::pair<int, std::string>> extensions;
};

// Builds a certificate for `subject_key`; with no issuer it signs itself.
Result<CertPtr> issue(const CertificateRequest& request, EVP_PKEY* subject_key, X509* issuer, EVP_PKEY* issuer_key) {
  // Validity runs from one hour before now to lifetime_seconds after now. A server certificate
  // made now therefore spans 397 days plus the hour of backdating.
  CertPtr cert(X509_new());
  if (!cert || X509_set_version(cert.get(), X509_VERSION_3) != 1) return fail(openssl_error("create certificate"));

  // 16 random bytes, read as a big-endian number, give a 128-bit serial.
  unsigned char serial_bytes[16];
  if (RAND_bytes(serial_bytes, sizeof serial_bytes) != 1) return fail(openssl_error("random serial"));
  serial_bytes[0] &= 0x7F;  // serials are positive
  BignumPtr serial(BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr));
  if (!serial || BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) == nullptr) {
    return fail(openssl_error("set serial"));
  }
  // notBefore is backdated by kBackdateSeconds, and notAfter counts lifetime_seconds from now, not
  // from notBefore.
  if (X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kBackdateSeconds) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(cert.get()), request.lifetime_seconds) == nullptr) {
    return fail(openssl_error("set validity"));
  }
  if (X509_set_pubkey(cert.get(), subject_key) != 1) return fail(openssl_error("set public key"));
  if (auto named = set_name(X509_get_subject_name(cert.get()), request.common_name); !named) {
    return fail(std::move(named.error()));
  }
  // With no issuer the certificate is its own signer: its issuer name copies its own subject, its
  // extensions refer to itself, and the subject key signs it. Both callers pass issuer and
  // issuer_key either both set or both null.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  if (X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)) != 1) return fail(openssl_error("set issuer"));
  for (const auto& [nid, value] : request.extensions) {
    if (auto added = add_extension(cert.get(), signer, nid, value); !added) return fail(std::move(added.error()));
  }
  // X509_sign returns the signature length on success, so any result not above zero is a failure.
  if (X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : subject_key, EVP_sha256()) <= 0) {
    return fail(openssl_error("sign certificate"));
  }
  return cert;
}

// Writes through a temporary file and a rename, so a reader never sees half a file.
Status write_file(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
  // The temporary file sits next to the target, so the rename stays within one directory. A
  // leftover .tmp from an earlier run is truncated by O_TRUNC.
  const std::filesystem::path temporary = path.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(Error::from_errno(errno).context("create " + temporary.string()));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A write interrupted by a signal is retried. A partial write advances `written`, and the loop
    // continues from there.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int saved = errno;
      ::close(fd);
      return fail(Error::from_errno(saved).context("write " + temporary.string()));
    }
    written += static_cast<std::size_t>(n);
  }
  // An existing file keeps its old mode through O_CREAT; set it explicitly.
  if (::fchmod(fd, mode) != 0 || ::close(fd) != 0) {
    return fail(Error::from_errno(errno).context("finish " + temporary.string()));
  }
  // rename replaces an existing file at path in one step, so readers see either the old content or
  // the new.
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return fail(Error::from_errno(errno).context("rename into " + path.string()));
  }
  return {};
}

// Runs `write` against an in-memory BIO and copies out what it produced. The data pointer belongs
// to the BIO, so the string copy is made before bio is freed at return.
template <typename Writer>
Result<std::string> pem_text(Writer write) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || !write(bio.get())) return fail(openssl_error("encode PEM"));
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

Result<std::string> cert_pem(X509* cert) {
  return pem_text([&](BIO* bio) { return PEM_write_bio_X509(bio, cert) == 1; });
}

Result<std::string> key_pem(EVP_PKEY* key) {
  return pem_text(
      [&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1; });
}

// The CA certificate and its private key, owned together.
struct Authority {
  CertPtr cert;
  KeyPtr key;
};

// The stored CA, when both files are readable and it is still valid for a while.
std::optional<Authority> load_authority(const std::filesystem::path& cert_path, const std::filesystem::path& key_path) {
  // A missing or unreadable file of either kind is not an error here; the caller then creates a
  // new CA. Errors queued by the failed opens are cleared, so a later openssl_error does not pick
  // them up.
  BioPtr cert_bio(BIO_new_file(cert_path.c_str(), "r"));
  BioPtr key_bio(BIO_new_file(key_path.c_str(), "r"));
  if (!cert_bio || !key_bio) {
    ERR_clear_error();
    return std::nullopt;
  }
  Authority authority{CertPtr(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr)),
                      KeyPtr(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr))};
  ERR_clear_error();
  // Rejects unparseable files and a key that does not match the certificate, for example a ca.key
  // left over from another CA.
  if (!authority.cert || !authority.key || X509_check_private_key(authority.cert.get(), authority.key.get()) != 1) {
    ERR_clear_error();
    return std::nullopt;
  }
  // Replaced when it would run out before the next server certificate does.
  time_t horizon = time(nullptr) + kServerLifetimeSeconds;
  // X509_cmp_time is negative when notAfter is not after the horizon and zero on error, and both
  // cases lead to a new CA. Example: a CA with 300 days left is replaced, since 300 is less than
  // the 397 a new server certificate lasts.
  if (X509_cmp_time(X509_get0_notAfter(authority.cert.get()), &horizon) <= 0) {
    return std::nullopt;
  }
  return authority;
}

// Both PEM texts are made before either file is written, so an encoding failure leaves the files
// untouched. The key is written first, with mode 0600, and the certificate with 0644. pathlen:0
// lets this CA sign end-entity certificates but no further CAs.
Result<Authority> create_authority(const std::filesystem::path& cert_path, const std::filesystem::path& key_path) {
  auto key = generate_key();
  if (!key) return fail(std::move(key.error()));
  const CertificateRequest request{"QOR Dev Backend CA",
                                   kCaLifetimeSeconds,
                                   {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                                    {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                    {NID_subject_key_identifier, "hash"}}};
  auto cert = issue(request, key->get(), nullptr, nullptr);
  if (!cert) return fail(std::move(cert.error()));
  auto key_text = key_pem(key->get());
  auto cert_text = cert_pem(cert->get());
  if (!key_text) return fail(std::move(key_text.error()));
  if (!cert_text) return fail(std::move(cert_text.error()));
  if (auto written = write_file(key_path, *key_text, 0600); !written) return fail(std::move(written.error()));
  if (auto written = write_file(cert_path, *cert_text, 0644); !written) return fail(std::move(written.error()));
  return Authority{std::move(*cert), std::move(*key)};
}

std::string subject_alt_names(const std::vector<std::string>& hosts) {
  std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
  for (const std::string& host : hosts) {
    if (host.empty() || host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "0.0.0.0" ||
        host == "::") {
      continue;
    }
    // 16 bytes hold an address of either family; only the parse result is used.
    unsigned char address[16];
    const bool is_ip = inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
    names += (is_ip ? ",IP:" : ",DNS:") + host;
  }
  return names;
}

}  // namespace

// The folder is limited to its owner before any key is written into it; owner_all replaces
// whatever permissions it had.
Result<TlsFiles> TlsMaterial::prepare(const std::filesystem::path& folder, const std::vector<std::string>& hosts) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(Error::from_error_code(error).context("create " + folder.string()));
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
  if (error) return fail(Error::from_error_code(error).context("restrict " + folder.string()));

  // ca.key is not part of TlsFiles: only the CA certificate path is handed out.
  const TlsFiles files{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
  const std::filesystem::path ca_key_path = folder / "ca.key";

  // A stored CA that is still valid is reused, so clients that trust ca.pem keep working across
  // starts; otherwise a new CA replaces both files.
  std::optional<Authority> authority = load_authority(files.ca_certificate, ca_key_path);
  if (!authority) {
    auto created = create_authority(files.ca_certificate, ca_key_path);
    if (!created) return fail(std::move(created.error()).context("create the development CA"));
    authority = std::move(*created);
  }

  // A new server key and certificate are made on every call, even when the CA is reused.
  auto server_key = generate_key();
  if (!server_key) return fail(std::move(server_key.error()));
  const CertificateRequest request{"QOR Dev Backend",
                                   kServerLifetimeSeconds,
                                   {{NID_basic_constraints, "critical,CA:FALSE"},
                                    {NID_key_usage, "critical,digitalSignature"},
                                    {NID_ext_key_usage, "serverAuth"},
                                    {NID_subject_key_identifier, "hash"},
                                    {NID_authority_key_identifier, "keyid:always"},
                                    {NID_subject_alt_name, subject_alt_names(hosts)}}};
  auto server_cert = issue(request, server_key->get(), authority->cert.get(), authority->key.get());
  if (!server_cert) return fail(std::move(server_cert.error()).context("issue the server certificate"));

  // All three PEM texts are produced before anything is written, so an encoding failure leaves the
  // previous server files in place.
  auto key_text = key_pem(server_key->get());
  auto chain_text = cert_pem(server_cert->get());
  auto ca_text = cert_pem(authority->cert.get());
  for (const auto* text : {&key_text, &chain_text, &ca_text}) {
    if (!*text) return fail(text->error());
  }
  if (auto written = write_file(files.server_key, *key_text, 0600); !written) return fail(std::move(written.error()));
  // server.pem holds the server certificate followed by the CA certificate.
  if (auto written = write_file(files.server_certificate, *chain_text + *ca_text, 0644); !written) {
    return fail(std::move(written.error()));
  }
  return files;
}

}  // namespace qor::dev_backend
