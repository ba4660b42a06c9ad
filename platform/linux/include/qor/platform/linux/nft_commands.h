#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qor/platform/filter_engine.h"

namespace qor::platform::linux_impl {

// A filter as it stands in a sublayer's chain: its key and weight, and the nftables statements
// (without comment) that carry it out.
struct ChainEntry {
  Guid key;
  std::uint64_t weight = 0;
  std::vector<std::string> statements;
};

// The nftables text of one sublayer. Only our own constants, hexadecimal keys and numbers ever go
// into it; names and paths that callers pass in never do, so no input can change a command.
namespace nft {

// The table that holds the sublayer: "qor_ks_" followed by the key's 32 hexadecimal digits.
std::string table_name(const Guid& sublayer_key);

// The rules that carry out `filter`, in order (a block needs two: a reset for TCP, so connects
// fail at once, and an administrative reject for everything else).
EngineResult<std::vector<std::string>> filter_statements(const FilterDescription& filter);

// Creates the table and its output chain, which lets through every packet that is not the start
// of a new connection: like the connect layers, only new outbound connections are judged.
std::string create_sublayer_batch(const std::string& table, const std::string& display_name);

// Replaces the chain's rules with `entries` in the given order, each rule commented with its key.
std::string rewrite_chain_batch(const std::string& table, const std::vector<ChainEntry>& entries);

std::string list_chain_command(const std::string& table);
std::string delete_table_command(const std::string& table);

// The rule comments in a JSON listing of the chain, in rule order (empty for a rule without one);
// nothing when the listing cannot be read.
std::optional<std::vector<std::string>> rule_comments(const std::string& json_listing);

// The comments a chain holding `entries` must show: none for the connection-state rule, then the
// key of each entry once per statement.
std::vector<std::string> expected_comments(const std::vector<ChainEntry>& entries);

// The application id of every program running with the group `gid`, and back.
ApplicationId group_application_id(unsigned gid);
std::optional<unsigned> application_group(const ApplicationId& id);

}  // namespace nft
}  // namespace qor::platform::linux_impl
