/*
 * Carries out one update from a hand-off file. run loads the breadcrumb and checks that the staged
 * release holds the needed programs and a release file for this platform. It then stops the
 * service, waits for it to stop, ends the installation's programs, copies the staged tree over the
 * installation, starts the service, relaunches the client, and deletes the staging folder and
 * hand-off file. Service, process and session calls go through UpdaterTools, as do time readings
 * and pauses, so a run can be scripted. Only the load, the check and the copy end a run early;
 * stop, start and relaunch failures are ignored or logged.
 */
#include "update_run.h"

#include <string>

#include "qor/existing_file.h"
#include "qor/platform/current_executable.h"
#include "qor/platform/file.h"
#include "qor/release_info.h"

namespace qor::updater {
Status UpdateRun::run(const std::filesystem::path& breadcrumb_file) {
  auto breadcrumb = Breadcrumb::load(breadcrumb_file);
  if (!breadcrumb) return fail(std::move(breadcrumb.error()));
  log_.write("updater start: version=" + breadcrumb->version + " install=" + breadcrumb->install_dir +
             " staging=" + breadcrumb->staging_dir);

  // Checked before anything is stopped: a release that cannot be swapped in leaves the installed
  // one running.
  if (auto ready = check_release(breadcrumb->staging_dir); !ready) return ready;
  // The stop request's result is dropped; wait_until_stopped then decides by querying.
  stop_service(*breadcrumb);
  wait_until_stopped(*breadcrumb);
  end_programs(*breadcrumb);

  log_.write("swapping files\u2026");
  FileSwap swap(log_, tools_.pause);
  auto copied = swap.copy_tree(breadcrumb->staging_dir, breadcrumb->install_dir);
  if (!copied) {
    // Untouched, the installed version can run again. Once a file is replaced it is left
    // stopped: the old programs among some new files could be worse than a stopped service.
    if (swap.files_copied() == 0) restart_installed(*breadcrumb);
    return fail(std::move(copied.error()));
  }
  log_.write("swapped " + std::to_string(*copied) + " files");

  start_service(*breadcrumb);
  relaunch_client(*breadcrumb);
  clean_up(*breadcrumb, breadcrumb_file);
  return {};
}

void UpdateRun::stop_service(const Breadcrumb& breadcrumb) {
  log_.write("stopping service\u2026");
  (void)tools_.services.request_stop(breadcrumb.service_name);
}

void UpdateRun::wait_until_stopped(const Breadcrumb& breadcrumb) {
  const auto started = tools_.now();
  // A failed query counts as still running and is tried again after the next pause.
  for (;;) {
    auto state = tools_.services.query(breadcrumb.service_name);
    if (!state) {
      log_.write("sc query failed (retrying): " + state.error().chain_text());
    } else if (*state != platform::ServiceQuery::running) {
      return;  // stopped, or there is no such service to wait for
    }
    // For a service that never stops, queries come at 0, 500, … 20500 ms: only 20500 exceeds the
    // 20 s limit, so there are 42 queries.
    if (tools_.now() - started > kStopLimit) {
      log_.write("service did not reach STOPPED within timeout \u2014 proceeding");
      return;
    }
    tools_.pause(kStopPollInterval);
  }
}

void UpdateRun::end_programs(const Breadcrumb& breadcrumb) {
  log_.write("killing UI + agent + sing-box\u2026");
  // The programs of this installation (the client with the tunnel program it may have started,
  // the agent if it outlived the stop), whoever runs them; nobody else's programs.
  tools_.processes.end_programs_in(breadcrumb.install_dir);
  tools_.pause(kPauseAfterKill);
}

Status UpdateRun::check_release(const std::filesystem::path& staging) const {
  // Each program must exist as a file under its folder in staging; the tests expect a folder in
  // its place to be refused.
  for (const auto& program : kReleasePrograms) {
    const auto name = std::filesystem::path(program.folder) / platform::executable_file_name(program.stem);
    if (!is_existing_file(staging / name)) return fail("staging missing " + name.string() + " \u2014 refusing to swap");
  }
  const std::string release_file(ReleaseInfo::kFileName);
  // The release file is read up to a size limit and parsed; its platform must equal the one this
  // updater was built for, so a plan9-mips release is refused here.
  auto text = platform::read_small_file(staging / release_file, ReleaseInfo::kFileLimit);
  if (!text) return fail(std::move(text.error()).context("staging " + release_file));
  auto info = ReleaseInfo::parse(*text);
  if (!info) return fail(std::move(info.error()).context("staging " + release_file));
  if (info->platform != this_release_platform()) {
    return fail("staging is for " + info->platform + ", not " + std::string(this_release_platform()) +
                " \u2014 refusing to swap");
  }
  return {};
}

void UpdateRun::start_service(const Breadcrumb& breadcrumb) {
  log_.write("starting service\u2026");
  (void)tools_.services.start(breadcrumb.service_name);
}

void UpdateRun::restart_installed(const Breadcrumb& breadcrumb) {
  log_.write("nothing was replaced \u2014 starting the installed version again");
  start_service(breadcrumb);
  relaunch_client(breadcrumb);
}

void UpdateRun::relaunch_client(const Breadcrumb& breadcrumb) {
  // The client runs with the installation folder as its working folder; a failed relaunch is only
  // logged and never fails the run.
  if (auto relaunched = tools_.relauncher.relaunch(breadcrumb.ui_exe, breadcrumb.install_dir); relaunched) {
    log_.write("UI relaunched in user session");
  } else {
    log_.write("UI relaunch failed (non-fatal): " + relaunched.error().chain_text());
  }
}

void UpdateRun::clean_up(const Breadcrumb& breadcrumb, const std::filesystem::path& breadcrumb_file) {
  std::error_code ignored;
  // Errors are ignored because the update has already succeeded; the folder holding staging and
  // the hand-off file is left in place.
  std::filesystem::remove_all(breadcrumb.staging_dir, ignored);
  std::filesystem::remove(breadcrumb_file, ignored);
}

int run_updater(int argc, char** argv, const UpdaterLog& log, UpdaterTools tools) {
  // Without a breadcrumb path nothing is touched, and the log gets a single FATAL line.
  if (argc < 2) {
    log.write("FATAL: no breadcrumb path argument");
    return 0;
  }
  UpdateRun update(log, std::move(tools));
  if (auto done = update.run(argv[1]); done) {
    log.write("update applied successfully");
  } else {
    log.write("FATAL: " + done.error().chain_text());
  }
  return 0;
}

}  // namespace qor::updater
