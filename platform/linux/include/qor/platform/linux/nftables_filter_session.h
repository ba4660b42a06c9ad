#pragma once

#include <map>
#include <vector>

#include "qor/platform/filter_engine.h"
#include "qor/platform/linux/nft_commands.h"
#include "qor/platform/linux/nft_context.h"

namespace qor::platform::linux_impl {

// A filter session on nftables. Each sublayer is a table of its own (named from its key) with one
// chain on the output hook; the chain holds the filters ordered by weight, highest first, and is
// rewritten as a whole in one atomic batch at every change, then read back and checked.
class NftablesFilterSession final : public FilterSession {
 public:
  explicit NftablesFilterSession(NftContext context) : context_(std::move(context)) {}

  EngineStatus add_sublayer(const SublayerDescription& sublayer) override;
  EngineStatus add_filter(const FilterDescription& filter) override;
  EngineStatus delete_filter(const Guid& key) override;
  EngineStatus delete_sublayer(const Guid& key) override;
  EngineStatus close() override;

 private:
  struct Sublayer {
    std::string table;
    std::vector<ChainEntry> entries;  // in chain order
  };

  // Puts `entries` in place of the chain's rules and checks the result; on any failure the chain
  // is put back as it was.
  EngineStatus replace_chain(Sublayer& sublayer, std::vector<ChainEntry> entries);
  EngineStatus verify_chain(const Sublayer& sublayer, const std::vector<ChainEntry>& entries);

  NftContext context_;
  std::map<Guid, Sublayer> sublayers_;
  std::map<Guid, Guid> filter_sublayers_;  // filter key -> sublayer key
};

}  // namespace qor::platform::linux_impl
