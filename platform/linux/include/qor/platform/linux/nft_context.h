#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "qor/platform/filter_engine.h"

struct nft_ctx;

namespace qor::platform::linux_impl {

// One libnftables context with its output and errors captured. libnftables keeps some caches
// process-wide, so every context of one engine runs its commands under the engine's `gate`.
class NftContext {
 public:
  static EngineResult<NftContext> create(std::shared_ptr<std::mutex> gate);

  NftContext(NftContext&& other) noexcept;
  NftContext& operator=(NftContext&& other) noexcept;
  NftContext(const NftContext&) = delete;
  NftContext& operator=(const NftContext&) = delete;
  ~NftContext();

  // Runs `commands` as one atomic batch: all of them take effect or none does. Returns the
  // output (JSON when `json`); a failure carries the system error and nftables' first error line.
  EngineResult<std::string> run(std::string_view commands, bool json = false);

 private:
  NftContext(nft_ctx* context, std::shared_ptr<std::mutex> gate) : context_(context), gate_(std::move(gate)) {}

  nft_ctx* context_ = nullptr;
  std::shared_ptr<std::mutex> gate_;
};

}  // namespace qor::platform::linux_impl
