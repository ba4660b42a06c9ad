// qor-release: packs an install tree into a release ZIP and signs it.
//   qor-release <install tree> <private key file> <output zip>
// Prints "sha256 <hex>", "sig <hex>" and "public_key <hex>", ready for the release manifest.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "release_archive.h"
#include "release_signer.h"

namespace {

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

int failure(const std::string& text) {
  std::cerr << "qor-release: " << text << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return failure("usage: qor-release <install tree> <private key file> <output zip>");
  std::ifstream key_file(argv[2]);
  if (!key_file) return failure(std::string("cannot read ") + argv[2]);
  std::ostringstream key_text;
  key_text << key_file.rdbuf();
  auto signer = qor::release::ReleaseSigner::from_hex(trimmed(key_text.str()));
  if (!signer) return failure(signer.error().chain_text());

  auto archive = qor::release::ReleaseArchive::from_tree(argv[1]);
  if (!archive) return failure(archive.error().chain_text());
  auto package = archive->finish();
  if (!package) return failure(package.error().chain_text());
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(package->data()), static_cast<std::streamsize>(package->size()));
  out.close();
  if (!out) return failure(std::string("cannot write ") + argv[3]);

  const auto signature = signer->sign(*package);
  std::cout << "sha256 " << signature.sha256_hex << "\n"
            << "sig " << signature.signature_hex << "\n"
            << "public_key " << signer->public_key_hex() << "\n";
  return 0;
}
