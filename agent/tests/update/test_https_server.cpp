#include "test_https_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

namespace qor::testing {
namespace {

// The unique_ptr deleters free the OpenSSL objects on every path, including when check throws.
struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

void add_extension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Subject and issuer are the same certificate, which lets the "hash" key identifier be derived
  // from its own public key.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  // X509_add_ext stores a copy, so the local extension is freed here.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A self-signed certificate that is its own trust anchor.
Certificate make_certificate(EVP_PKEY* key) {
  Certificate certificate(X509_new());
  check(certificate != nullptr, "X509_new");
  // The version is zero-based, so 2 means X.509 v3, which is needed for the extensions.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  // Valid from an hour ago to a day ahead, which tolerates small clock differences.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("qor update test"), -1,
                             -1, 0);
  X509_set_issuer_name(certificate.get(), name);
  // CA:TRUE with keyCertSign lets the certificate serve as its own trust anchor, and the
  // alternative names satisfy host checks for both loopback forms.
  add_extension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  add_extension(certificate.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  add_extension(certificate.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(certificate.get(), key, EVP_sha256()) > 0, "sign");
  return certificate;
}

void write_pem(const std::filesystem::path& file, X509* certificate) {
  FILE* out = std::fopen(file.c_str(), "w");
  check(out != nullptr, "open ca file");
  const bool written = PEM_write_X509(out, certificate) == 1;
  // The file is closed before checking, so a failed write does not leak the handle.
  std::fclose(out);
  check(written, "write ca file");
}

}  // namespace

TestHttpsServer::TestHttpsServer(const std::filesystem::path& ca_file) : ca_file_(ca_file) {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  Certificate certificate = make_certificate(key.get());
  write_pem(ca_file_, certificate.get());
  // The server keeps its own references.
  server_ = std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
  check(server_->is_valid(), "server");
}

TestHttpsServer::~TestHttpsServer() {
  // stop() makes listen_after_bind return, without which the join would block.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void TestHttpsServer::start() {
  // Port 0 semantics: the OS picks a free port, returned here, and it must be set before url() is
  // used.
  port_ = server_->bind_to_any_port("127.0.0.1");
  check(port_ > 0, "bind");
  // The loop polls every 5 ms so that requests made right after start() do not race the listener.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::string TestHttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace qor::testing
