/*
 * Builds the text of nft command batches for one table per sublayer, each with an output chain,
 * and reads back the rule comments in a JSON listing. Every rule after the first carries its
 * filter key as a comment. This lets expected_comments be compared with rule_comments to check
 * that a chain holds exactly the rules written. Application ids are made here from a group id and
 * parsed back the same way, which is how an application condition becomes a socket group match.
 */
#include "qor/platform/linux/nft_commands.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include <cerrno>

namespace qor::platform::linux_impl::nft {
namespace {

constexpr std::string_view kTablePrefix = "qor_ks_";
constexpr std::string_view kChain = "output";
constexpr std::string_view kApplicationGroupPrefix = "gid:";

// Packets of connections that already exist pass: the filters judge new connections only.
constexpr std::string_view kConnectionStateRule = "ct state != new accept";

EngineFailure invalid_filter(std::string description) {
  return EngineFailure{.code = EINVAL, .description = std::move(description)};
}

// Any layer other than outbound_connect_v4 is matched as IPv6.
std::string family_match(FilterLayer layer) {
  return layer == FilterLayer::outbound_connect_v4 ? "meta nfproto ipv4" : "meta nfproto ipv6";
}

EngineResult<std::string> condition_match(const FilterCondition& condition) {
  if (std::holds_alternative<LoopbackCondition>(condition)) return std::string("meta oiftype loopback");
  if (const auto* interface = std::get_if<LocalInterfaceCondition>(&condition)) {
    // Zero and values above the 32-bit maximum are refused before they reach the rule text.
    if (interface->interface_id == 0 || interface->interface_id > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(invalid_filter("interface id out of range"));
    }
    return "oif " + std::to_string(interface->interface_id);
  }
  // The application id must be one that group_application_id made, meaning "gid:" followed by
  // digits; otherwise the filter is refused.
  const auto group = application_group(std::get<ApplicationCondition>(condition).application);
  if (!group) return std::unexpected(invalid_filter("application id not made by this engine"));
  return "meta skgid " + std::to_string(*group);
}

// Display names reach the table only when they cannot break out of the quoted comment.
bool safe_comment(std::string_view text) {
  // Allows up to 128 characters from a small set. No quote, backslash or semicolon can pass, so
  // the name cannot end the quoted comment or start a new command.
  if (text.empty() || text.size() > 128) return false;
  for (const char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                         c == ' ' || c == '-' || c == '_' || c == '(' || c == ')' || c == '.' || c == ':';
    if (!allowed) return false;
  }
  return true;
}

std::string chain_ref(const std::string& table) { return "inet " + table + " " + std::string(kChain); }

}  // namespace

std::string table_name(const Guid& sublayer_key) { return std::string(kTablePrefix) + sublayer_key.to_hex(); }

EngineResult<std::vector<std::string>> filter_statements(const FilterDescription& filter) {
  // Conditions are joined with spaces after the family match, so all of them must hold for the
  // rule to match. Example: IPv4 with loopback gives "meta nfproto ipv4 meta oiftype loopback".
  std::string match = family_match(filter.layer);
  for (const FilterCondition& condition : filter.conditions) {
    auto condition_text = condition_match(condition);
    if (!condition_text) return std::unexpected(condition_text.error());
    match += " " + *condition_text;
  }
  if (filter.action == FilterAction::permit) return std::vector<std::string>{match + " accept"};
  // A block becomes two rules: TCP is refused with a reset, and anything else with an ICMP
  // admin-prohibited. The statement count per filter, one or two, is what expected_comments later
  // counts.
  return std::vector<std::string>{match + " meta l4proto tcp reject with tcp reset",
                                  match + " reject with icmpx type admin-prohibited"};
}

std::string create_sublayer_batch(const std::string& table, const std::string& display_name) {
  std::string batch = "add table inet " + table;
  // A name that fails safe_comment is left out rather than escaped, and the table is still
  // created.
  if (safe_comment(display_name)) batch += " { comment \"" + display_name + "\" ; }";
  // The chain hooks output with policy accept, so packets that no rule rejects pass.
  batch += "\nadd chain " + chain_ref(table) + " { type filter hook output priority filter ; policy accept ; }\n";
  batch += "add rule " + chain_ref(table) + " " + std::string(kConnectionStateRule) + "\n";
  return batch;
}

std::string rewrite_chain_batch(const std::string& table, const std::vector<ChainEntry>& entries) {
  // Flushing and re-adding in one batch puts the state rule back first, followed by the filters in
  // the order of entries.
  std::string batch = "flush chain " + chain_ref(table) + "\n";
  batch += "add rule " + chain_ref(table) + " " + std::string(kConnectionStateRule) + "\n";
  for (const ChainEntry& entry : entries) {
    for (const std::string& statement : entry.statements) {
      // Each statement gets its entry key as a comment, which rule_comments and expected_comments
      // rely on.
      batch += "add rule " + chain_ref(table) + " " + statement + " comment \"" + entry.key.to_string() + "\"\n";
    }
  }
  return batch;
}

std::string list_chain_command(const std::string& table) { return "list chain " + chain_ref(table); }

std::string delete_table_command(const std::string& table) { return "delete table inet " + table; }

std::optional<std::vector<std::string>> rule_comments(const std::string& json_listing) {
  // Parses without exceptions: bad JSON yields a discarded value, which fails is_object and gives
  // nullopt.
  const nlohmann::json listing = nlohmann::json::parse(json_listing, nullptr, false);
  if (!listing.is_object() || !listing.contains("nftables") || !listing["nftables"].is_array()) return std::nullopt;
  std::vector<std::string> comments;
  for (const nlohmann::json& item : listing["nftables"]) {
    // Items other than rules are skipped. A rule without a string comment counts as an empty
    // comment, like the state rule.
    if (!item.is_object() || !item.contains("rule")) continue;
    const nlohmann::json& rule = item["rule"];
    const auto comment = rule.find("comment");
    comments.push_back(comment != rule.end() && comment->is_string() ? comment->get<std::string>() : std::string());
  }
  return comments;
}

std::vector<std::string> expected_comments(const std::vector<ChainEntry>& entries) {
  // Starts with one empty string for the uncommented state rule, then adds the key once per
  // statement. Example: a permit entry and a block entry give "", key1, key2, key2.
  std::vector<std::string> comments{std::string()};
  for (const ChainEntry& entry : entries) comments.insert(comments.end(), entry.statements.size(), entry.key.to_string());
  return comments;
}

ApplicationId group_application_id(unsigned gid) {
  const std::string text = std::string(kApplicationGroupPrefix) + std::to_string(gid);
  // Example: gid 1000 gives the bytes of "gid:1000".
  return ApplicationId{.bytes = {text.begin(), text.end()}};
}

std::optional<unsigned> application_group(const ApplicationId& id) {
  const std::string text(id.bytes.begin(), id.bytes.end());
  if (!text.starts_with(kApplicationGroupPrefix)) return std::nullopt;
  const std::string_view digits = std::string_view(text).substr(kApplicationGroupPrefix.size());
  unsigned gid = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), gid);
  // Empty digits, trailing text and out-of-range values are refused. A leading sign also fails
  // from_chars for unsigned.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return gid;
}

}  // namespace qor::platform::linux_impl::nft
