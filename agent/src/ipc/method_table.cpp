/*
 * Builds the dispatcher for every client method, each handler a lambda that captures the objects
 * from shared it works on. The tunnel, stats and installer helpers are each built once here and
 * shared by the methods that use them. Once built, the table is handed out as const.
 * requested_log_tail reads the optional line count of "logs".
 */
#include "ipc/method_table.h"

#include "ipc/tunnel_requests.h"
#include "ipc/tunnel_stats.h"
#include "runtime/agent_version.h"
#include "sandbox/config/agent_paths.h"
#include "update/update_installer.h"
#include "wfp/controller/kill_switch_requests.h"

namespace qor::agent::ipc {

std::size_t requested_log_tail(const Params& params) {
  if (params && params->is_object()) {
    const auto tail = params->find("tail");
    // Integers only: 5.0 parses as a floating-point number and does not count.
    if (tail != params->end() && tail->is_number_integer() && (tail->is_number_unsigned() || tail->get<std::int64_t>() >= 0)) {
      // Only unsigned or non-negative values reach this conversion, so nothing wraps; {"tail": -3}
      // or a missing params falls through to kMaxLogLines.
      return tail->get<std::size_t>();
    }
  }
  return sandbox::Sandbox::kMaxLogLines;
}

std::shared_ptr<const Dispatcher> make_method_table(const SharedObjects& shared) {
  auto table = std::make_shared<Dispatcher>();
  table->add("ping", [](Params) -> asio::awaitable<MethodOutcome> { co_return nlohmann::json("pong"); });
  table->add("version", [](Params) -> asio::awaitable<MethodOutcome> {
    co_return nlohmann::json{{"agent", kAgentVersion}};
  });
  table->add("logs", [sandbox = shared.sandbox](Params params) -> asio::awaitable<MethodOutcome> {
    co_return nlohmann::json{{"lines", sandbox->log_tail(requested_log_tail(params))}};
  });
  // One TunnelRequests serves connect, disconnect and state, so all three act on the same
  // connection, sandbox and kill switch.
  auto tunnel = std::make_shared<const TunnelRequests>(shared.connection, shared.sandbox, shared.kill_switch);
  table->add("connect", [tunnel](Params params) -> asio::awaitable<MethodOutcome> {
    co_return co_await tunnel->connect(std::move(params));
  });
  table->add("disconnect", [tunnel](Params) -> asio::awaitable<MethodOutcome> { co_return co_await tunnel->disconnect(); });
  table->add("state", [tunnel](Params) -> asio::awaitable<MethodOutcome> { co_return co_await tunnel->state(); });
  auto stats = std::make_shared<const TunnelStats>(shared.connection, system_tunnel_stats_sources());
  table->add("stats", [stats](Params) -> asio::awaitable<MethodOutcome> {
    // The current time is passed in rather than read by the stats object.
    co_return stats->stats(ConnectionState::Clock::now());
  });
  table->add("kill_switch_engage", [kill_switch = shared.kill_switch](Params params) -> asio::awaitable<MethodOutcome> {
    auto engaged = co_await kill_switch->engage(wfp::requested_targets(params));
    // A failed engage becomes an error outcome carrying the error's chain text; engaged_result
    // builds the reply on success.
    if (!engaged) co_return std::unexpected(engaged.error().chain_text());
    co_return wfp::engaged_result(*engaged);
  });
  table->add("kill_switch_disengage", [kill_switch = shared.kill_switch](Params) -> asio::awaitable<MethodOutcome> {
    // Disengage yields no value, so once it returns the reply is engagement_result(false).
    co_await kill_switch->disengage();
    co_return wfp::engagement_result(false);
  });
  table->add("kill_switch_status", [kill_switch = shared.kill_switch](Params) -> asio::awaitable<MethodOutcome> {
    co_return wfp::engagement_result(kill_switch->is_engaged());
  });
  // One installer serves both update.apply and update.status.
  auto installer = std::make_shared<const update::UpdateInstaller>(
      shared.update_progress, update::built_in_update_settings(),
      update::InstallationPaths{.update_folder = config::AgentPaths::update_folder(), .agent_executable = {}});
  table->add("update.apply", [installer](Params params) -> asio::awaitable<MethodOutcome> {
    co_return co_await installer->apply(std::move(params));
  });
  table->add("update.status", [installer](Params) -> asio::awaitable<MethodOutcome> { co_return installer->status(); });
  // Handed out as const: no method can be added after this.
  return table;
}

}  // namespace qor::agent::ipc
