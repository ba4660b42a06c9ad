#include "qor/platform/session_launcher.h"

#include <string>
#include <vector>

#include "qor/platform/detached_process.h"
#include "qor/platform/linux/session_display.h"
#include "qor/platform/linux/user_account.h"

namespace qor::platform {
namespace {

std::string user_name(std::uint32_t uid) {
  auto account = linux_impl::find_user_account(uid);
  return account ? account->name : std::to_string(uid);
}

// The user's own environment, not the caller's: identity, home, where the user's bus lives, and
// the display the session shows (with its cookie file), as the session's own programs have it.
std::vector<std::string> session_environment(const Session& session) {
  const std::string runtime_folder = "/run/user/" + std::to_string(session.uid);
  const std::string name = user_name(session.uid);
  std::vector<std::string> environment{
      "HOME=" + session.home.string(),
      "USER=" + name,
      "LOGNAME=" + name,
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "XDG_RUNTIME_DIR=" + runtime_folder,
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime_folder + "/bus",
  };
  auto display = linux_impl::find_session_display(session).environment();
  std::error_code ec;
  // A compositor's usual socket, when no program told.
  if (display.empty() && std::filesystem::exists(runtime_folder + "/wayland-0", ec)) {
    display.emplace_back("WAYLAND_DISPLAY=wayland-0");
  }
  environment.insert(environment.end(), display.begin(), display.end());
  return environment;
}

}  // namespace

Status start_in_session(const Session& session, const std::filesystem::path& program,
                        const std::filesystem::path& working_folder) {
  return start_detached(DetachedLaunch{.program = program,
                                       .arguments = {},
                                       .working_folder = working_folder,
                                       .environment = session_environment(session),
                                       .credentials = ProcessCredentials{.uid = session.uid, .gid = session.gid}});
}

}  // namespace qor::platform
