/*
 * Keeps sublayers as nftables tables and their filters as ordered chain entries, mirrored in
 * memory. Every change rewrites the whole chain, then lists it back as JSON and compares the rule
 * comments. On a mismatch, the previous entries are written again and the in-memory copy stays
 * unchanged. filter_sublayers_ maps each filter key to its sublayer so deletes can find it.
 */
#include "qor/platform/linux/nftables_filter_session.h"

#include <algorithm>
#include <cerrno>

namespace qor::platform::linux_impl {
namespace {

EngineStatus failure(std::uint32_t code, std::string description) {
  return std::unexpected(EngineFailure{.code = code, .description = std::move(description)});
}

}  // namespace

EngineStatus NftablesFilterSession::add_sublayer(const SublayerDescription& sublayer) {
  // Duplicate keys are refused before anything reaches nftables.
  if (sublayers_.contains(sublayer.key)) return failure(EEXIST, "sublayer exists");
  // Separate tables cannot override each other's verdicts (a reject anywhere is final), so the
  // sublayer weight needs no counterpart here.
  Sublayer created{.table = nft::table_name(sublayer.key), .entries = {}};
  if (auto ran = context_.run(nft::create_sublayer_batch(created.table, sublayer.display_name)); !ran) {
    return std::unexpected(ran.error());
  }
  // A new chain must hold only the state rule; otherwise the table is deleted so no half-made
  // table stays.
  if (auto verified = verify_chain(created, {}); !verified) {
    (void)context_.run(nft::delete_table_command(created.table));
    return verified;
  }
  sublayers_.emplace(sublayer.key, std::move(created));
  return {};
}

EngineStatus NftablesFilterSession::add_filter(const FilterDescription& filter) {
  const auto sublayer = sublayers_.find(filter.sublayer_key);
  if (sublayer == sublayers_.end()) return failure(ENOENT, "unknown sublayer");
  if (filter_sublayers_.contains(filter.key)) return failure(EEXIST, "filter exists");
  auto statements = nft::filter_statements(filter);
  if (!statements) return std::unexpected(statements.error());

  // Changes go to a copy, so the stored entries change only once the kernel chain matches.
  std::vector<ChainEntry> entries = sublayer->second.entries;
  // After every filter of the same or a higher weight, so equal weights keep their order of adding.
  const auto position = std::ranges::find_if(entries, [&](const ChainEntry& entry) { return entry.weight < filter.weight; });
  entries.insert(position, ChainEntry{.key = filter.key, .weight = filter.weight, .statements = std::move(*statements)});
  if (auto replaced = replace_chain(sublayer->second, std::move(entries)); !replaced) return replaced;
  filter_sublayers_.emplace(filter.key, filter.sublayer_key);
  return {};
}

EngineStatus NftablesFilterSession::delete_filter(const Guid& key) {
  const auto owner = filter_sublayers_.find(key);
  if (owner == filter_sublayers_.end()) return failure(ENOENT, "unknown filter");
  // at() relies on the owning sublayer still existing; delete_sublayer drops the owner records of
  // its filters to keep this true.
  Sublayer& sublayer = sublayers_.at(owner->second);
  std::vector<ChainEntry> entries = sublayer.entries;
  std::erase_if(entries, [&](const ChainEntry& entry) { return entry.key == key; });
  if (auto replaced = replace_chain(sublayer, std::move(entries)); !replaced) return replaced;
  filter_sublayers_.erase(owner);
  return {};
}

EngineStatus NftablesFilterSession::delete_sublayer(const Guid& key) {
  const auto sublayer = sublayers_.find(key);
  if (sublayer == sublayers_.end()) return failure(ENOENT, "unknown sublayer");
  if (auto ran = context_.run(nft::delete_table_command(sublayer->second.table)); !ran) {
    return std::unexpected(ran.error());
  }
  // Owner records for the deleted table's filters are dropped too, so later deletes of those keys
  // report ENOENT.
  std::erase_if(filter_sublayers_, [&](const auto& owner) { return owner.second == key; });
  sublayers_.erase(sublayer);
  return {};
}

// The tables stay: like the objects of a non-dynamic session they outlive it.
EngineStatus NftablesFilterSession::close() { return {}; }

EngineStatus NftablesFilterSession::replace_chain(Sublayer& sublayer, std::vector<ChainEntry> entries) {
  if (auto ran = context_.run(nft::rewrite_chain_batch(sublayer.table, entries)); !ran) {
    return std::unexpected(ran.error());
  }
  if (auto verified = verify_chain(sublayer, entries); !verified) {
    (void)context_.run(nft::rewrite_chain_batch(sublayer.table, sublayer.entries));
    return verified;
  }
  sublayer.entries = std::move(entries);
  return {};
}

EngineStatus NftablesFilterSession::verify_chain(const Sublayer& sublayer, const std::vector<ChainEntry>& entries) {
  auto listing = context_.run(nft::list_chain_command(sublayer.table), /*json=*/true);
  if (!listing) return std::unexpected(listing.error());
  const auto comments = nft::rule_comments(*listing);
  // An unparsable listing and a different comment sequence both fail with EPROTO.
  if (!comments || *comments != nft::expected_comments(entries)) {
    return failure(EPROTO, "chain of table " + sublayer.table + " does not hold the expected rules");
  }
  return {};
}

}  // namespace qor::platform::linux_impl
