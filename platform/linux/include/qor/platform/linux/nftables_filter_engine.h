#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "qor/platform/filter_engine.h"

namespace qor::platform::linux_impl {

// The filter engine on nftables. A program is recognised by the group it runs with: the agent
// starts the tunnel program with the tunnel group, so the application id of that program's file
// is the tunnel group. Without a tunnel group there is no application id to give.
class NftablesFilterEngine final : public FilterEngine {
 public:
  explicit NftablesFilterEngine(std::optional<unsigned> tunnel_gid) : tunnel_gid_(tunnel_gid) {}

  EngineResult<std::unique_ptr<FilterSession>> open_session() override;
  EngineResult<InterfaceId> interface_id(std::string_view alias) override;
  EngineResult<ApplicationId> application_id(const std::filesystem::path& file) override;

 private:
  std::optional<unsigned> tunnel_gid_;
  std::shared_ptr<std::mutex> gate_ = std::make_shared<std::mutex>();
};

}  // namespace qor::platform::linux_impl
