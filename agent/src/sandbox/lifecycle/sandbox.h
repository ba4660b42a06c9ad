#pragma once

#include <asio/awaitable.hpp>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "qor/error.h"
#include "qor/platform/tunnel_account.h"
#include "runtime/async_mutex.h"
#include "sandbox/lifecycle/output_ring.h"
#include "sandbox/lifecycle/tunnel_end.h"
#include "sandbox/lifecycle/tunnel_run.h"

namespace qor::agent::sandbox {

// A tunnel that came up: the hash of its configuration, and how to learn when it ends.
struct StartedTunnel {
  std::string profile_hash;
  std::shared_ptr<TunnelEnd> end;
};

// Owns the tunnel program's process (at most one at a time) and keeps its most recent output
// lines for diagnostics. Starts and stops are serialised by one asynchronous lock; the output has
// its own short lock. Always held by a shared_ptr: the task that notices a death keeps it alive.
class Sandbox : public std::enable_shared_from_this<Sandbox> {
 public:
  static constexpr std::size_t kMaxLogLines = OutputRing::kCapacity;

  // Checks the profile (config/profile_policy.h), writes the configuration, starts the program (as
  // the tunnel account when there is one) and watches it through the start-up window. The
  // failure's chain text is what the client sees.
  asio::awaitable<Result<StartedTunnel>> start(nlohmann::json profile);

  // Ends the program when one runs: a termination request, then a forced kill when it is still
  // there after the grace period. Never fails.
  asio::awaitable<void> stop();

  // The last min(count, held) output lines, oldest first.
  std::vector<std::string> log_tail(std::size_t count) const { return logs_->tail(count); }

 private:
  // All below only under lock_.
  Result<std::filesystem::path> executable();
  asio::awaitable<Result<StartedTunnel>> launch(std::filesystem::path program, std::string hash,
                                                std::optional<platform::TunnelAccount> account);
  std::string startup_failure_text(const platform::ExitStatus& status) const;
  // The running program ended by itself: back to idle, and tell the run's watchers.
  void settle_lost_run();

  // Waits for `run` to end and settles it when nobody stopped it.
  static asio::awaitable<void> watch_for_loss(std::shared_ptr<Sandbox> self, std::shared_ptr<TunnelRun> run);

  AsyncMutex lock_;
  std::shared_ptr<TunnelRun> running_;  // null while idle
  std::optional<std::filesystem::path> singbox_path_;
  std::shared_ptr<OutputRing> logs_ = std::make_shared<OutputRing>();
};

}  // namespace qor::agent::sandbox
