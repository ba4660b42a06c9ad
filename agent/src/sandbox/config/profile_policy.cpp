#include "sandbox/config/profile_policy.h"

#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qor::agent::config {
namespace {

using nlohmann::json;

// What is asked of an option at a place a rule names.
enum class Check {
  refuse,             // never allowed
  loopback_address,   // an address to listen on: loopback only
  loopback_listener,  // a port to listen on: only beside a loopback "listen" address
  tunnel_file,        // a file or folder, or a list of them: inside the tunnel folder (empty: not used)
};

struct OptionRule {
  // The option's place: member names joined by "."; "*" stands for any one member or list
  // element, "*suffix" for any member whose name ends so, "**" for any number of levels.
  std::string_view where;
  Check check;
  std::string_view reason = {};  // why a refused option is refused
  std::string_view only_if = {};  // when set, the rule holds only for an option of this text
};

// From the tunnel program's configuration reference. The first rule whose place matches an option
// decides; an option that no rule names, or that is not of the kind its rule judges (an object
// under "*_file", say), is looked into.
constexpr std::array kOptionRules{
    // Servers and control surfaces of their own.
    OptionRule{"services", Check::refuse, "runs servers and control APIs"},
    OptionRule{"certificate_providers", Check::refuse, "obtains certificates with listeners and folders of its own"},
    OptionRule{"network_namespaces", Check::refuse, "enters other network namespaces"},
    OptionRule{"experimental.clash_api", Check::refuse, "opens a control API"},
    OptionRule{"experimental.v2ray_api", Check::refuse, "opens a control API"},
    OptionRule{"experimental.debug.listen", Check::refuse, "opens a control API"},
    // A node of another network that its peers reach: relays, SSH, exit node, state in a folder.
    OptionRule{"endpoints.*.type", Check::refuse, "is a node that serves the peers of another network", "tailscale"},
    // TLS certificates by ACME: challenge listeners on every address, data in the user's home.
    OptionRule{"**.acme", Check::refuse, "listens for certificate challenges and keeps a certificate folder"},
    OptionRule{"**.netns", Check::refuse, "enters another network namespace"},
    // Inbounds, endpoints and DNS servers that listen.
    OptionRule{"**.listen", Check::loopback_address},
    OptionRule{"**.listen_port", Check::loopback_listener},
    // Files the program writes or reads. "path" is also the URL path of HTTP and WebSocket
    // transports, so it is named only where it is a file.
    OptionRule{"log.output", Check::tunnel_file},
    OptionRule{"experimental.cache_file.path", Check::tunnel_file},
    OptionRule{"route.rule_set.*.path", Check::tunnel_file},
    OptionRule{"route.geoip.path", Check::tunnel_file},
    OptionRule{"route.geosite.path", Check::tunnel_file},
    OptionRule{"dns.servers.*.path", Check::tunnel_file},
    // TLS certificates and keys, SSH keys, ECH configurations, data folders, and their kind.
    OptionRule{"**.*_path", Check::tunnel_file},
    OptionRule{"**.*_directory", Check::tunnel_file},
    OptionRule{"**.*_file", Check::tunnel_file},
};

// A file that is harmless inside the tunnel folder, where the program alone reads and writes it.
// It is put there whenever the object that configures it is present, also when the profile names
// no file: the program's default is a name relative to the working folder, the agent's own.
struct ConfinedFile {
  std::string_view object;
  std::string_view member;
  std::string_view file_name;
};

constexpr std::array kConfinedFiles{
    ConfinedFile{"experimental.cache_file", "path", "cache.db"},
    ConfinedFile{"route.geoip", "path", "geoip.db"},
    ConfinedFile{"route.geosite", "path", "geosite.db"},
};

// The sections of the configuration. The program refuses a configuration with a member it does not
// know, so nothing outside these ever configures it.
constexpr std::array<std::string_view, 13> kSections{
    "log",       "dns",      "ntp",       "certificate", "certificate_providers", "http_clients", "network_namespaces",
    "endpoints", "inbounds", "outbounds", "route",       "services",              "experimental"};

constexpr std::string_view kRefused = "profile refused: ";

// One step from the top of the profile to an option: a member name or a list position.
struct Place {
  std::string name;
  bool index = false;
};

std::vector<std::string_view> split_pattern(std::string_view pattern) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t dot = pattern.find('.');
    parts.push_back(pattern.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    pattern.remove_prefix(dot + 1);
  }
}

bool step_matches(std::string_view pattern, const Place& place) {
  if (pattern == "*") return true;
  if (place.index) return false;
  if (pattern.starts_with('*')) return std::string_view(place.name).ends_with(pattern.substr(1));
  return place.name == pattern;
}

bool place_matches(std::span<const std::string_view> pattern, std::span<const Place> places) {
  if (pattern.empty()) return places.empty();
  if (pattern.front() == "**") {
    for (std::size_t skipped = 0; skipped <= places.size(); ++skipped) {
      if (place_matches(pattern.subspan(1), places.subspan(skipped))) return true;
    }
    return false;
  }
  return !places.empty() && step_matches(pattern.front(), places.front()) &&
         place_matches(pattern.subspan(1), places.subspan(1));
}

// "inbounds[0].listen".
std::string place_text(std::span<const Place> places) {
  std::string text;
  for (const Place& place : places) {
    if (place.index) {
      text += "[" + place.name + "]";
    } else {
      if (!text.empty()) text += '.';
      text += place.name;
    }
  }
  return text;
}

// 127.0.0.0/8 written as four decimal numbers, or ::1.
bool is_loopback_address(std::string_view text) {
  if (text == "::1") return true;
  std::array<unsigned, 4> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parts[i]);
    const auto length = static_cast<std::size_t>(end - text.data());
    if (error != std::errc{} || length == 0 || length > 3 || parts[i] > 255) return false;
    text.remove_prefix(length);
    if (i + 1 < parts.size()) {
      if (!text.starts_with('.')) return false;
      text.remove_prefix(1);
    }
  }
  return text.empty() && parts[0] == 127;
}

// Absolute, without "." or ".." steps, and below the folder.
bool is_inside(std::string_view text, const std::filesystem::path& folder) {
  const std::filesystem::path path(text);
  if (!path.is_absolute()) return false;
  for (const auto& step : path) {
    if (step == "." || step == "..") return false;
  }
  auto step = path.begin();
  for (const auto& folder_step : folder) {
    if (step == path.end() || *step != folder_step) return false;
    ++step;
  }
  return step != path.end();
}

// The texts of a value that is a text or a list of texts; nothing for any other value.
std::optional<std::vector<std::string_view>> texts_of(const json& value) {
  if (value.is_string()) return std::vector<std::string_view>{value.get_ref<const std::string&>()};
  if (!value.is_array()) return std::nullopt;
  std::vector<std::string_view> texts;
  for (const json& element : value) {
    if (!element.is_string()) return std::nullopt;
    texts.push_back(element.get_ref<const std::string&>());
  }
  return texts;
}

// A text of the profile as a JSON string, quoted and escaped: it goes into log lines.
std::string quoted(const json& text) { return text.dump(-1, ' ', false, json::error_handler_t::replace); }

json* find_object(json& profile, std::string_view where) {
  json* current = &profile;
  for (const std::string_view name : split_pattern(where)) {
    if (!current->is_object()) return nullptr;
    const auto found = current->find(name);
    if (found == current->end()) return nullptr;
    current = &*found;
  }
  return current->is_object() ? current : nullptr;
}

// Walks the options of a profile and holds each against the first rule for its place.
class ProfileWalk {
 public:
  explicit ProfileWalk(const std::filesystem::path& tunnel_folder) : tunnel_folder_(tunnel_folder) {}

  Status visit(const json& value, const json& parent) {
    if (const OptionRule* rule = rule_for(value)) {
      if (auto decided = judge(*rule, value, parent)) return *decided;
    }
    if (value.is_object()) {
      for (const auto& [name, member] : value.items()) {
        places_.push_back(Place{.name = name, .index = false});
        Status visited = visit(member, value);
        places_.pop_back();
        if (!visited) return visited;
      }
    } else if (value.is_array()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        places_.push_back(Place{.name = std::to_string(i), .index = true});
        Status visited = visit(value[i], value);
        places_.pop_back();
        if (!visited) return visited;
      }
    }
    return {};
  }

  void enter(std::string_view section) { places_.push_back(Place{.name = std::string(section), .index = false}); }
  void leave() { places_.pop_back(); }

 private:
  const OptionRule* rule_for(const json& value) const {
    for (const OptionRule& rule : kOptionRules) {
      if (!rule.only_if.empty() && !(value.is_string() && value.get_ref<const std::string&>() == rule.only_if)) continue;
      if (place_matches(split_pattern(rule.where), places_)) return &rule;
    }
    return nullptr;
  }

  std::unexpected<Error> refusal(std::string_view why) const {
    return fail(std::string(kRefused) + place_text(places_) + " " + std::string(why));
  }

  // The verdict on an option of the kind the rule judges; nothing for another kind of value.
  std::optional<Status> judge(const OptionRule& rule, const json& value, const json& parent) const {
    switch (rule.check) {
      case Check::refuse:
        return refusal(rule.reason);
      case Check::loopback_address: {
        if (!value.is_string()) return std::nullopt;
        if (is_loopback_address(value.get_ref<const std::string&>())) return Status{};
        return refusal("is " + quoted(value) + ", not a loopback address");
      }
      case Check::loopback_listener: {
        const auto listen = parent.find("listen");
        if (listen != parent.end() && listen->is_string() && is_loopback_address(listen->get_ref<const std::string&>())) {
          return Status{};
        }
        return refusal("listens on every address: no loopback \"listen\" beside it");
      }
      case Check::tunnel_file: {
        const auto texts = texts_of(value);
        if (!texts) return std::nullopt;
        for (const std::string_view text : *texts) {
          if (!text.empty() && !is_inside(text, tunnel_folder_)) {
            return refusal("names " + quoted(json(text)) + ", outside the tunnel folder " + tunnel_folder_.string());
          }
        }
        return Status{};
      }
    }
    return std::nullopt;
  }

  const std::filesystem::path& tunnel_folder_;
  std::vector<Place> places_;
};

}  // namespace

Result<json> confine_profile(json profile, const std::filesystem::path& tunnel_folder) {
  if (!profile.is_object()) return profile;
  for (const ConfinedFile& confined : kConfinedFiles) {
    if (json* object = find_object(profile, confined.object)) {
      (*object)[std::string(confined.member)] = (tunnel_folder / confined.file_name).string();
    }
  }
  ProfileWalk walk(tunnel_folder);
  for (const std::string_view section : kSections) {
    const auto found = profile.find(section);
    if (found == profile.end()) continue;
    walk.enter(section);
    Status checked = walk.visit(*found, profile);
    walk.leave();
    if (!checked) return fail(std::move(checked.error()));
  }
  return profile;
}

}  // namespace qor::agent::config
