#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

namespace qor::agent::update {

// Nothing installed since the agent started.
struct Idle {};
// Receiving the package; total_bytes is 0 while the size is unknown.
struct Downloading {
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
};
// Checking the digest and the signature.
struct Verifying {};
// Unpacking into the staging folder.
struct Extracting {};
// The updater has been started and will stop this service.
struct Applying {
  std::string version;
};
// The last installation failed; the text is its error chain.
struct Failed {
  std::string error;
};

using UpdatePhase = std::variant<Idle, Downloading, Verifying, Extracting, Applying, Failed>;

// Downloading, Verifying, Extracting and Applying: an installation owns the update folder.
bool is_running(const UpdatePhase& phase);

// The "update.status" result for the phase.
nlohmann::json status_json(const UpdatePhase& phase);

}  // namespace qor::agent::update
