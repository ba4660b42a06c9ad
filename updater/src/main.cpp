/*
 * Wires the system's own services into the updater: the log in the agent data folder, service
 * control, the process terminator, the session directory, a relauncher over those sessions and a
 * sleeping pause. These are passed with the arguments to run_updater, whose result becomes the
 * exit code.
 */
#include <thread>

#include "client_relauncher.h"
#include "qor/platform/process_terminator.h"
#include "qor/platform/service_control.h"
#include "qor/platform/system.h"
#include "update_run.h"
#include "updater_log.h"

int main(int argc, char** argv) {
  using namespace qor;
  const auto log = updater::UpdaterLog::for_this_machine();
  const auto services = platform::make_system_service_control();
  const auto processes = platform::make_system_process_terminator();
  // The session directory reports its own messages through the updater log.
  const auto sessions = platform::make_system_session_directory([&log](const std::string& text) { log.write(text); });
  const updater::ClientRelauncher relauncher(*sessions);
  return updater::run_updater(argc, argv, log,
                              updater::UpdaterTools{.services = *services,
                                                    .processes = *processes,
                                                    .relauncher = relauncher,
                                                    .pause = [](std::chrono::milliseconds pause) {
                                                      std::this_thread::sleep_for(pause);
                                                    }});
}
