/*
 * Turns the optional "fake_singbox" object of a configuration into a FakeBehaviour, and keeps
 * every default when the object is absent. Each field is read through nlohmann's value() or get(),
 * whose type errors are caught here and returned as the failure text, so a wrongly typed field
 * never throws out of read_behaviour. The TUN name is looked up in the rest of the configuration
 * only when "create_tun" is true.
 */
#include "fake_behaviour.h"

namespace qor::fake_singbox {
namespace {

// Returns the string "interface_name" of the first inbound whose "type" is "tun". Entries that are
// not objects, or that lack a string name, are skipped. With no such inbound the result is
// nullopt, so "create_tun": true then leaves tun_interface unset.
std::optional<std::string> first_tun_interface(const nlohmann::json& config) {
  const auto inbounds = config.find("inbounds");
  if (inbounds == config.end() || !inbounds->is_array()) return std::nullopt;
  for (const auto& inbound : *inbounds) {
    if (inbound.is_object() && inbound.value("type", "") == "tun" && inbound.contains("interface_name") &&
        inbound["interface_name"].is_string()) {
      return inbound["interface_name"].get<std::string>();
    }
  }
  return std::nullopt;
}

}  // namespace

// Only printing and self-exit count here: abort, ignore_sigterm, pid_file and a TUN interface
// still leave the behaviour healthy, so start-up still prints its two closing lines.
bool FakeBehaviour::healthy() const {
  return stdout_lines.empty() && stderr_lines.empty() && print_lines == 0 && !exit_after;
}

std::expected<FakeBehaviour, std::string> read_behaviour(const nlohmann::json& config) {
  FakeBehaviour behaviour;
  const auto object = config.find("fake_singbox");
  if (object == config.end()) return behaviour;
  // A "fake_singbox" that is present but is not an object is an error; it is not treated as
  // absent.
  if (!object->is_object()) return std::unexpected(std::string("\"fake_singbox\" must be an object"));
  try {
    behaviour.stdout_lines = object->value("stdout", std::vector<std::string>{});
    behaviour.stderr_lines = object->value("stderr", std::vector<std::string>{});
    behaviour.print_lines = object->value("print_lines", 0u);
    if (object->contains("exit_after_ms")) {
      // An "exit_after_ms" of 0 is kept as a zero deadline, and run then exits at its first check.
      behaviour.exit_after = std::chrono::milliseconds((*object)["exit_after_ms"].get<unsigned>());
    }
    behaviour.exit_code = object->value("exit_code", 1);
    behaviour.abort = object->value("abort", false);
    behaviour.ignore_sigterm = object->value("ignore_sigterm", false);
    if (object->contains("pid_file")) behaviour.pid_file = (*object)["pid_file"].get<std::string>();
    if (object->value("create_tun", false)) behaviour.tun_interface = first_tun_interface(config);
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected("invalid \"fake_singbox\": " + std::string(error.what()));
  }
  return behaviour;
}

}  // namespace qor::fake_singbox
