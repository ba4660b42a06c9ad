/*
 * Turns the params of "update.apply" into an UpdateRequest. string_member reads the four fields,
 * and the helpers check the url's form and the hex fields. url_host, built on the same
 * authority_of, gives the host that is compared with the allowed one.
 */
#include "update/update_request.h"

#include <algorithm>

#include "qor/text.h"

namespace qor::agent::update {
namespace {

constexpr std::string_view kScheme = "https://";
// Longer addresses are no package address of ours; the downloader never sees them.
constexpr std::size_t kMaxUrlBytes = 8192;
// A SHA-256 digest is 32 bytes, so 64 hex digits; the Ed25519 signature below is 64 bytes, so 128
// hex digits.
constexpr std::size_t kDigestHexLength = 64;
constexpr std::size_t kSignatureHexLength = 128;

std::string string_member(const std::optional<nlohmann::json>& params, const char* name) {
  // Absent params, a non-object, a missing member or a non-string member all give an empty string,
  // which the caller reports as missing.
  if (!params || !params->is_object()) return {};
  const auto member = params->find(name);
  if (member == params->end() || !member->is_string()) return {};
  return member->get<std::string>();
}

bool is_hex_of_length(std::string_view text, std::size_t length) {
  return text.size() == length && std::ranges::all_of(text, [](char c) {
           // Both letter cases pass here; PackageVerifier::check_digest lowercases the expected
           // digest later.
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

std::string_view authority_of(std::string_view url) {
  std::string_view authority = url.substr(std::min(url.size(), kScheme.size()));
  return authority.substr(0, authority.find_first_of("/?#"));
}

// An https address the downloader may be given: no user name or password (the package server
// needs none, and "name@host" hides the real host from a reader), no control characters, and
// not overly long.
bool is_plain_https_url(std::string_view url) {
  if (!url.starts_with(kScheme) || url.size() > kMaxUrlBytes) return false;
  // The cast makes bytes 0x80 and above count as large values rather than negative ones, so UTF-8
  // passes and only ASCII control characters and DEL are refused.
  if (std::ranges::any_of(url, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return false;
  }
  return authority_of(url).find('@') == std::string_view::npos;
}

}  // namespace

std::string_view url_host(std::string_view url) {
  std::string_view authority = authority_of(url);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return authority.substr(0, authority.find(':'));
}

std::expected<UpdateRequest, std::string> validate_update_request(const std::optional<nlohmann::json>& params,
                                                                  std::string_view allowed_host) {
  UpdateRequest request{.url = string_member(params, "url"),
                        .sha256 = string_member(params, "sha256"),
                        .sig = string_member(params, "sig"),
                        .version = string_member(params, "version")};
  if (request.url.empty() || request.sha256.empty() || request.sig.empty() || request.version.empty()) {
    return std::unexpected("update.apply: missing url/sha256/sig/version");
  }
  if (!is_plain_https_url(request.url)) return std::unexpected("url must be https");
  // Compared byte for byte, so a change of case or a trailing dot makes a different host, while
  // any port is ignored.
  if (const auto host = url_host(request.url); host != allowed_host) {
    return std::unexpected("url host not allowed: " + std::string(host));
  }
  if (!is_hex_of_length(request.sha256, kDigestHexLength)) return std::unexpected("sha256 must be 64 hex chars");
  if (!is_hex_of_length(request.sig, kSignatureHexLength)) {
    return std::unexpected("signature must be 128 hex chars (64-byte ed25519)");
  }
  // A version made only of whitespace is refused, but a version that merely has surrounding
  // whitespace is kept exactly as given.
  if (trim_unicode_whitespace(request.version).empty()) return std::unexpected("empty version");
  return request;
}

}  // namespace qor::agent::update
