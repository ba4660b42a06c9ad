// qor-release: packs an install tree into a release ZIP and signs it.
//   qor-release [--platform NAME] <install tree> <private key file> <output zip> <version>
// The package carries its version and platform (this tool's own unless --platform names another)
// in its release file. Prints "sha256 <hex>", "sig <hex>" and "public_key <hex>", ready for the
// release manifest.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "qor/text.h"
#include "release_archive.h"
#include "release_signer.h"

namespace {

constexpr const char* kUsage =
    "usage: qor-release [--platform NAME] <install tree> <private key file> <output zip> <version>";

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
  std::vector<std::string> arguments(argv + 1, argv + argc);
  qor::ReleaseInfo info{.version = {}, .platform = std::string(qor::this_release_platform())};
  if (arguments.size() >= 2 && arguments[0] == "--platform") {
    info.platform = arguments[1];
    arguments.erase(arguments.begin(), arguments.begin() + 2);
  }
  if (arguments.size() != 4 || info.platform.empty()) return failure(kUsage);
  const std::string& tree = arguments[0];
  const std::string& key_path = arguments[1];
  const std::string& output = arguments[2];
  info.version = arguments[3];
  // The agent refuses a release without a version, so no such package is made.
  if (qor::trim_unicode_whitespace(info.version).empty()) return failure("empty version");

  std::ifstream key_file(key_path);
  if (!key_file) return failure("cannot read " + key_path);
  std::ostringstream key_text;
  key_text << key_file.rdbuf();
  auto signer = qor::release::ReleaseSigner::from_hex(trimmed(key_text.str()));
  if (!signer) return failure(signer.error().chain_text());

  auto archive = qor::release::ReleaseArchive::from_tree(tree);
  if (!archive) return failure(archive.error().chain_text());
  if (auto added = archive->add_release_info(info); !added) return failure(added.error().chain_text());
  auto package = archive->finish();
  if (!package) return failure(package.error().chain_text());
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(package->data()), static_cast<std::streamsize>(package->size()));
  out.close();
  if (!out) return failure("cannot write " + output);

  const auto signature = signer->sign(*package);
  std::cout << "sha256 " << signature.sha256_hex << "\n"
            << "sig " << signature.signature_hex << "\n"
            << "public_key " << signer->public_key_hex() << "\n";
  return 0;
}
