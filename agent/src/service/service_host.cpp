#include "service/service_host.h"

#include <asio/co_spawn.hpp>
#include <cstdio>
#include <functional>
#include <future>
#include <optional>

#include "log/background_writer.h"
#include "log/console_sink.h"
#include "log/daily_file_sink.h"
#include "log/log_backend.h"
#include "qor/platform/service_status.h"
#include "qor/platform/stop_signal_watcher.h"
#include "qor/platform/system_folder.h"
#include "runtime/agent_runtime.h"
#include "runtime/agent_version.h"
#include "sandbox/config/agent_paths.h"
#include "service/agent_loop.h"
#include "service/service_log.h"

namespace qor::agent::service {
namespace {

// How long the service may take to open its pipe before the start is given up.
constexpr std::chrono::seconds kReadinessLimit{15};
// The program's exit status: a stop that was asked for, or a failure the agent handled by stopping,
// after which the service manager starts it again.
constexpr int kExitStopped = 0;
constexpr int kExitFailed = 1;
constexpr std::string_view kServiceName = "qor-agent";

log::LogFilter filter_from_environment() { return log::LogFilter::parse_or_default(std::getenv("QOR_LOG")); }

void print_failure(const Error& error) { std::fprintf(stderr, "service failed: %s\n", error.chain_text().c_str()); }

// The data folder becomes the agent's own before anything is written there, whoever made it: the
// updater installs what it finds in it with the system's rights. The log folder stays readable,
// for the desktop app shows the end of the agent's log when the agent does not start.
Status secure_data_folder() {
  const auto data_folder = config::AgentPaths::data_folder();
  if (auto secured = platform::secure_system_folder(data_folder, platform::FolderReaders::system_only); !secured) {
    return fail(std::move(secured.error()).context("cannot secure the data folder " + data_folder.string()));
  }
  const auto log_folder = config::AgentPaths::log_folder();
  if (auto secured = platform::secure_system_folder(log_folder, platform::FolderReaders::users_too); !secured) {
    return fail(std::move(secured.error()).context("cannot secure the log folder " + log_folder.string()));
  }
  return {};
}

// Starts agent_loop on the runtime; the future is ready when it has ended.
std::future<void> spawn_agent_loop(AgentRuntime& runtime, std::shared_ptr<ShutdownSignal> shutdown,
                                   std::unique_ptr<ipc::ReadinessSender> readiness, bool watch_ctrl_c) {
  auto finished = std::make_shared<std::promise<void>>();
  std::future<void> future = finished->get_future();
  asio::co_spawn(runtime.executor(),
                 agent_loop(AgentEnvironment::from_system(), std::move(shutdown), std::move(readiness), watch_ctrl_c),
                 [finished](const std::exception_ptr& failure) {
                   if (failure) {
                     finished->set_exception(failure);
                   } else {
                     finished->set_value();
                   }
                 });
  return future;
}

Status wait_for_agent_loop(std::future<void>& finished) {
  try {
    finished.get();
    return {};
  } catch (const std::exception& e) {
    return fail(std::string("agent_loop join error: ") + e.what());
  }
}

// Reports running only once the pipe exists; a start that does not get there stops the agent.
Status run_start_sequence(AgentRuntime& runtime, const std::shared_ptr<ShutdownSignal>& shutdown,
                          platform::ServiceStatusReporter& reporter) {
  auto [sender, receiver] = ipc::make_readiness_channel();
  std::future<void> finished = spawn_agent_loop(runtime, shutdown, std::move(sender), false);
  switch (receiver.wait_for(kReadinessLimit)) {
    case ipc::Readiness::ready:
      kLog.info("ipc pipe ready, flipping SCM to RUNNING");
      // When this report fails, agent_loop is left to end with the runtime.
      if (auto reported = reporter.report_running(); !reported) return reported;
      break;
    case ipc::Readiness::closed:
      kLog.error("ipc loop exited before pipe was ready");
      shutdown->raise_for_failure();
      break;
    case ipc::Readiness::timed_out:
      kLog.error("ipc pipe did not become ready within {}s; aborting service start", kReadinessLimit.count());
      shutdown->raise_for_failure();
      break;
  }
  return wait_for_agent_loop(finished);
}

}  // namespace

int run_foreground() {
  log::install(filter_from_environment(),
               std::make_shared<log::ConsoleSink>(stdout, log::ConsoleSink::colour_wanted()));
  kLog.info("QOR.Agent starting (foreground mode), version {}", kAgentVersion);
  if (auto secured = secure_data_folder(); !secured) {
    kLog.error("{}", secured.error().chain_text());
    log::shutdown();
    return 1;
  }
  std::optional<AgentRuntime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cannot create the runtime: %s\n", e.what());
    log::shutdown();
    return 1;
  }
  auto shutdown = std::make_shared<ShutdownSignal>();
  std::future<void> finished = spawn_agent_loop(*runtime, shutdown, nullptr, true);
  const Status ended = wait_for_agent_loop(finished);
  if (!ended) kLog.error("{}", ended.error().chain_text());
  runtime.reset();
  log::shutdown();
  return ended && !shutdown->failed() ? kExitStopped : kExitFailed;
}

namespace {

// The service body, run by the service manager once it has taken the process; the program's exit status.
int serve_as_service() {
  // The service manager wants its control handler before the service does any work.
  auto reporter = platform::connect_service_manager();
  if (!reporter) {
    print_failure(reporter.error());
    return kExitFailed;
  }
  // Nothing is logged into a folder that is not the agent's own; the service manager hears at
  // once that the start failed.
  if (auto secured = secure_data_folder(); !secured) {
    print_failure(secured.error());
    static_cast<void>((*reporter)->report_stopped());
    return kExitFailed;
  }
  const auto log_folder = config::AgentPaths::log_folder();
  log::install(filter_from_environment(),
               std::make_shared<log::BackgroundWriter>(std::make_shared<log::DailyFileSink>(log_folder, "agent.log")));
  kLog.info("QOR.Agent starting (service mode), version {}", kAgentVersion);

  auto shutdown = std::make_shared<ShutdownSignal>();
  const platform::StopSignalWatcher control_handler([shutdown](platform::StopRequest) {
    kLog.info("service: stop/shutdown control received");
    shutdown->raise();
  });

  if (auto reported = (*reporter)->report_start_pending(); !reported) {
    print_failure(reported.error());
    log::shutdown();
    return kExitFailed;
  }
  std::optional<AgentRuntime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& e) {
    print_failure(Error(e.what()));
    log::shutdown();
    return kExitFailed;
  }

  const Status started = run_start_sequence(*runtime, shutdown, **reporter);
  const Status reported = (*reporter)->report_stopped();
  if (!reported) {
    print_failure(reported.error());
  } else if (!started) {
    kLog.error("agent loop returned error: {}", started.error().chain_text());
  }
  runtime.reset();
  log::shutdown();
  return started && reported && !shutdown->failed() ? kExitStopped : kExitFailed;
}

}  // namespace

int run_service() {
  const std::function<int()> body = serve_as_service;
  auto dispatched = platform::run_as_service(kServiceName, body);
  if (!dispatched) {
    std::fprintf(stderr, "cannot start the service dispatcher: %s\n", dispatched.error().chain_text().c_str());
    return kExitFailed;
  }
  return *dispatched;
}

}  // namespace qor::agent::service
