/*
 * Answers two questions about an UpdatePhase by visiting the variant: whether an installation is
 * running, and what its status JSON is.
 */
#include "update/update_phase.h"

namespace qor::agent::update {
namespace {

// Merges the lambdas below into one visitor, with one call operator per alternative.
template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

}  // namespace

bool is_running(const UpdatePhase& phase) {
  // Idle and Failed are the resting phases; every other alternative counts as running.
  return !std::holds_alternative<Idle>(phase) && !std::holds_alternative<Failed>(phase);
}

// Each alternative gives a "phase" name; Downloading adds its byte counters, Applying its version
// and Failed its error text.
nlohmann::json status_json(const UpdatePhase& phase) {
  return std::visit(
      Overloaded{
          [](const Idle&) { return nlohmann::json{{"phase", "idle"}}; },
          [](const Downloading& d) {
            return nlohmann::json{
                {"phase", "downloading"}, {"downloaded_bytes", d.downloaded_bytes}, {"total_bytes", d.total_bytes}};
          },
          [](const Verifying&) { return nlohmann::json{{"phase", "verifying"}}; },
          [](const Extracting&) { return nlohmann::json{{"phase", "extracting"}}; },
          [](const Applying& a) { return nlohmann::json{{"phase", "applying"}, {"version", a.version}}; },
          [](const Failed& f) { return nlohmann::json{{"phase", "failed"}, {"error", f.error}}; },
      },
      phase);
}

}  // namespace qor::agent::update
