/*
 * Turns the params of a kill switch request into targets and the controller's results into JSON
 * replies. Targets a request leaves out stay empty here; the controller fills them from its
 * sources later.
 */
#include "wfp/controller/kill_switch_requests.h"

namespace qor::agent::wfp {
namespace {

// An absent member, or one holding a number, null, an object or any other non-string value, yields
// nullopt, so a wrongly typed target counts as not named.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  const auto member = object.find(name);
  if (member == object.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// An unset target is written as JSON null rather than left out, so every engaged reply carries
// both keys.
nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

KillSwitchTargets requested_targets(const std::optional<nlohmann::json>& params) {
  // Missing params, or params that are an array or a scalar, give both targets empty.
  if (!params || !params->is_object()) return {};
  return KillSwitchTargets{.singbox_path = string_member(*params, "singbox_path"),
                           .tun_iface_alias = string_member(*params, "tun_iface_alias")};
}

nlohmann::json engaged_result(const KillSwitchTargets& targets) {
  return nlohmann::json{{"engaged", true},
                        {"singbox_path", text_or_null(targets.singbox_path)},
                        {"tun_iface_alias", text_or_null(targets.tun_iface_alias)}};
}

nlohmann::json engagement_result(bool engaged) { return nlohmann::json{{"engaged", engaged}}; }

}  // namespace qor::agent::wfp
