#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "qor/error.h"

namespace qor::dev_backend {

struct TlsFiles {
  std::filesystem::path ca_certificate;      // what clients trust
  std::filesystem::path server_certificate;  // server certificate followed by the CA
  std::filesystem::path server_key;
};

// A private CA kept in the state folder across starts (so clients can trust its file once)
// and a server certificate issued from it at every start for the names the server answers on.
class TlsMaterial {
 public:
  // `hosts` become subject alternative names besides localhost, 127.0.0.1 and ::1.
  static Result<TlsFiles> prepare(const std::filesystem::path& folder, const std::vector<std::string>& hosts);
};

}  // namespace qor::dev_backend
