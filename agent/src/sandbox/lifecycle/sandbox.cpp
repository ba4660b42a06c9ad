#include "sandbox/lifecycle/sandbox.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <chrono>

#include "log/log.h"
#include "qor/platform/tunnel_account.h"
#include "sandbox/config/agent_paths.h"
#include "sandbox/config/profile_policy.h"
#include "sandbox/config/tunnel_config.h"
#include "sandbox/lifecycle/singbox_locator.h"

namespace qor::agent::sandbox {
namespace {

using namespace std::chrono_literals;

constexpr log::Logger kLog{"qor_agent::sandbox::lifecycle"};

// A program that rejects its configuration exits at once; one that lives this long counts as up.
constexpr auto kStartupWindow = 700ms;
// How long a stopped program may take to end before it is killed.
constexpr auto kStopGrace = 5s;
// After a failed start, how long to wait for the last output of the dead program, which the failure
// text quotes. Its pipes close with it, unless a helper it started holds them open.
constexpr auto kFinalOutputWait = 500ms;
// Output lines quoted in a start-up failure.
constexpr std::size_t kQuotedLines = 20;

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

std::string loss_reason(const platform::ExitStatus& status) {
  return "sing-box exited unexpectedly (status=" + status.to_string() + ")";
}

}  // namespace

asio::awaitable<Result<StartedTunnel>> Sandbox::start(nlohmann::json profile) {
  const auto guard = co_await lock_.lock();
  if (running_) {
    if (!running_->has_exited()) co_return fail("sandbox already running");
    // It died a moment ago and its watcher has not settled it yet.
    settle_lost_run();
  }
  auto program = executable();
  if (!program) co_return fail(std::move(program.error()));
  auto account = platform::tunnel_account();
  if (!account) co_return fail(std::move(account.error()));
  auto confined = config::confine_profile(profile, config::AgentPaths::tunnel_folder());
  if (!confined) co_return fail(std::move(confined.error()));
  if (auto written = config::write_config(*confined, *account); !written) co_return fail(std::move(written.error()));
  // The hash names the profile as the client sent it.
  std::string hash = config::profile_hash(profile);
  co_return co_await launch(std::move(*program), std::move(hash), *account);
}

Result<std::filesystem::path> Sandbox::executable() {
  if (!singbox_path_) {
    auto found = locate();
    if (!found) return found;
    singbox_path_ = std::move(*found);
  }
  return *singbox_path_;
}

asio::awaitable<Result<StartedTunnel>> Sandbox::launch(std::filesystem::path program, std::string hash,
                                                       std::optional<platform::TunnelAccount> account) {
  const auto config_file = config::AgentPaths::config_file();
  kLog.info("spawning sing-box exe={} cfg={} hash={}", program.string(), config_file.string(), hash);

  const auto executor = co_await asio::this_coro::executor;
  auto child = platform::ChildProcess::spawn(
      executor, platform::ChildProcessOptions{.program = program,
                                              .arguments = {"run", "-c", config_file.string()},
                                              .group_id = account ? std::optional(account->gid) : platform::tunnel_group_id(),
                                              .user_id = account ? std::optional(account->uid) : std::nullopt});
  if (!child) co_return fail(std::move(child.error()).context("Command::spawn(sing-box.exe)"));
  if (const auto& untied = child->tie_failure()) {
    kLog.warn("could not bind sing-box to job-object (will fall back to kill_on_drop only): {}", untied->message());
  }

  auto run = std::make_shared<TunnelRun>(std::move(*child));
  run->watch(executor, logs_);
  asio::co_spawn(executor, watch_for_loss(shared_from_this(), run), asio::detached);

  const auto exited = co_await run->wait_exit(kStartupWindow);
  if (exited) {
    if (!*exited) {
      // Its end is unknown: make sure it has ended, as it will never be stopped.
      (void)run->process().kill();
      co_return fail("waitpid sing-box failed: " + exited->error().chain_text());
    }
    co_await run->wait_output_closed(kFinalOutputWait);
    co_return fail(startup_failure_text(**exited));
  }
  running_ = run;
  co_return StartedTunnel{.profile_hash = hash, .end = run->end()};
}

std::string Sandbox::startup_failure_text(const platform::ExitStatus& status) const {
  return "sing-box exited at startup (status=" + status.to_string() + "); logs:\n" +
         joined_lines(logs_->tail(kQuotedLines));
}

asio::awaitable<void> Sandbox::stop() {
  const auto guard = co_await lock_.lock();
  const auto run = std::exchange(running_, nullptr);
  if (!run) co_return;
  kLog.info("stopping sing-box pid={}", run->pid());
  // Failing because the program has already ended is fine: the wait below reports its status.
  (void)run->process().request_termination();
  const auto exited = co_await run->wait_exit(kStopGrace);
  if (exited) {
    if (*exited) {
      kLog.info("sing-box exited (status={})", (*exited)->to_string());
    } else {
      kLog.error("sing-box wait failed: {}", exited->error().chain_text());
    }
  } else {
    kLog.warn("sing-box did not exit within 5s, force-killing");
    (void)run->process().kill();
    co_await run->wait_exit();
  }
  run->end()->report_stopped();
}

void Sandbox::settle_lost_run() {
  const auto run = std::exchange(running_, nullptr);
  const Result<platform::ExitStatus>& exit = run->exit_status();
  const std::string reason = exit ? loss_reason(*exit) : "sing-box wait failed: " + exit.error().chain_text();
  kLog.warn("{}", reason);
  run->end()->report_lost(reason);
}

asio::awaitable<void> Sandbox::watch_for_loss(std::shared_ptr<Sandbox> self, std::shared_ptr<TunnelRun> run) {
  co_await run->wait_exit();
  const auto guard = co_await self->lock_.lock();
  // A stop, or a start that saw it fail, has already dealt with it otherwise.
  if (self->running_ == run) self->settle_lost_run();
}

}  // namespace qor::agent::sandbox
