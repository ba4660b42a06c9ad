#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "qor/error.h"
#include "qor/platform/filter_engine.h"
#include "wfp/engine/wfp_engine.h"

namespace qor::agent::wfp {

// One engaged kill switch: every new outbound connection is blocked unless it is loopback traffic,
// traffic on the tunnel's interface, or traffic of the tunnel program. It exists exactly while
// engaged; there is no half-built one (a failed build removes what it made).
class KillSwitch {
 public:
  // Installs the filters. `tun_alias` names the tunnel's interface; when it cannot be permitted
  // the kill switch is still built, without that permit. `tunnel_program` must name an existing file.
  static Result<KillSwitch> build(platform::FilterEngine& engine, const std::optional<std::filesystem::path>& tunnel_program,
                                  const std::optional<std::string>& tun_alias);

  KillSwitch(KillSwitch&& other) noexcept
      : engine_(std::exchange(other.engine_, std::nullopt)), tun_permit_(std::move(other.tun_permit_)) {}
  KillSwitch& operator=(KillSwitch&&) = delete;
  KillSwitch(const KillSwitch&) = delete;
  KillSwitch& operator=(const KillSwitch&) = delete;
  // Tears down what is still installed.
  ~KillSwitch();

  std::size_t filter_count() const { return engine_ ? engine_->filter_count() : 0; }
  const platform::Guid& sublayer_key() const { return engine_->sublayer_key(); }
  // Whether traffic on this interface (by alias and the id it has now) is let through.
  bool permits_tun(const std::string& alias, platform::InterfaceId interface_id) const {
    return tun_permit_ && tun_permit_->first == alias && tun_permit_->second == interface_id;
  }

  // Removes every filter, then the sublayer, and ends the session. Never fails; problems are logged.
  static void teardown(KillSwitch kill_switch);

 private:
  explicit KillSwitch(WfpEngine engine) : engine_(std::move(engine)) {}

  Status add_pair(const std::array<FilterSpec, 2>& filters);
  // The tunnel interface permit is optional: a failure is logged and the build goes on.
  void try_permit_tun_interface(platform::FilterEngine& engine, const std::string& alias);
  Status permit_tunnel_program(platform::FilterEngine& engine, const std::filesystem::path& program);
  void teardown_now();

  std::optional<WfpEngine> engine_;
  // The tunnel interface let through, when its permit went in.
  std::optional<std::pair<std::string, platform::InterfaceId>> tun_permit_;
};

}  // namespace qor::agent::wfp
