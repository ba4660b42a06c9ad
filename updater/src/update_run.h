#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

#include "breadcrumb.h"
#include "client_relauncher.h"
#include "file_swap.h"
#include "qor/error.h"
#include "qor/platform/process_terminator.h"
#include "qor/platform/service_control.h"
#include "updater_log.h"

namespace qor::updater {

// What an update run acts on; the system's own in the program, stand-ins in tests.
struct UpdaterTools {
  platform::ServiceControl& services;
  platform::ProcessTerminator& processes;
  const ClientRelauncher& relauncher;
  std::function<void(std::chrono::milliseconds)> pause;
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// One update, start to end: check the staged release, stop the service, end the installation's
// programs, swap the files, start the service, bring the client back, clean up. Logs every step.
// Never rolls back; when the swap fails before it has replaced anything, the installed version is
// started again.
class UpdateRun {
 public:
  static constexpr std::chrono::milliseconds kStopPollInterval{500};
  static constexpr std::chrono::seconds kStopLimit{20};
  // Lets the ended programs release their files before the swap.
  static constexpr std::chrono::milliseconds kPauseAfterKill{800};

  UpdateRun(const UpdaterLog& log, UpdaterTools tools) : log_(log), tools_(std::move(tools)) {}

  // The whole run for the hand-off file at `breadcrumb_file`; the failure ends it early.
  Status run(const std::filesystem::path& breadcrumb_file);

 private:
  void stop_service(const Breadcrumb& breadcrumb);
  void wait_until_stopped(const Breadcrumb& breadcrumb);
  void end_programs(const Breadcrumb& breadcrumb);
  // The release layout, built for this platform.
  Status check_release(const std::filesystem::path& staging) const;
  void start_service(const Breadcrumb& breadcrumb);
  void restart_installed(const Breadcrumb& breadcrumb);
  void relaunch_client(const Breadcrumb& breadcrumb);
  static void clean_up(const Breadcrumb& breadcrumb, const std::filesystem::path& breadcrumb_file);

  const UpdaterLog& log_;
  UpdaterTools tools_;
};

// The program: runs the update named by the first argument and logs the outcome. Always 0.
int run_updater(int argc, char** argv, const UpdaterLog& log, UpdaterTools tools);

}  // namespace qor::updater
