#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qor/platform/session_directory.h"

namespace qor::platform::linux_impl {

// Where a user's desktop session draws, as the programs of that session see it.
struct SessionDisplay {
  std::optional<std::string> display;          // the X server, "DISPLAY"
  std::optional<std::string> xauthority;       // its cookie file, "XAUTHORITY"
  std::optional<std::string> wayland_display;  // "WAYLAND_DISPLAY"

  // "NAME=value" for each value found.
  std::vector<std::string> environment() const;
};

// The display of a session from systemd-logind and the session's own processes.
//
// logind knows the X display a display manager registered, but neither the cookie file nor a
// Wayland socket: those live only in the environment of the programs the desktop runs. So the
// user's processes are read: first those in the session itself, then those in no session at all
// (desktops start the compositor and the apps through the user's own service manager). Processes
// of the user's other sessions are never read: an ssh login's forwarded display is not the
// desktop's. When logind names an X display, only a process that shows that display gives the
// cookie file.
//
// The session is logind's session with this id when it is the user's; otherwise (a session table
// numbers sessions its own way) the user's graphical session as logind names it. Nothing found
// leaves every value empty. Reading other users' processes needs root.
SessionDisplay find_session_display(const Session& session);

}  // namespace qor::platform::linux_impl
