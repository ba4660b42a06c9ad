/*
 * Starts a program for the user at the console. The console session id is looked up among the
 * listed sessions and the program is started in the matching session. Each failure becomes an
 * error whose context names the step.
 */
#include "client_relauncher.h"

#include <algorithm>

#include "qor/platform/session_launcher.h"

namespace qor::updater {

Status ClientRelauncher::relaunch(const std::filesystem::path& client, const std::filesystem::path& working_folder) const {
  const auto console = sessions_.active_console_session();
  if (!console) return fail(std::move(console.error()).context("session user"));
  // The query itself succeeded but returned no id, which means nobody is at the console.
  if (!*console) return fail("no active console session");
  auto sessions = sessions_.list_sessions();
  if (!sessions) return fail(std::move(sessions.error()).context("session user"));
  const auto session = std::ranges::find(*sessions, **console, &platform::Session::id);
  if (session == sessions->end()) return fail(Error("no such session").context("session user"));
  if (auto started = platform::start_in_session(*session, client, working_folder); !started) {
    return fail(std::move(started.error()).context("start as session user"));
  }
  return {};
}

}  // namespace qor::updater
