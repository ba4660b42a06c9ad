/*
 * Finds the display settings (DISPLAY, XAUTHORITY, WAYLAND_DISPLAY) that a user's graphical
 * session shows. find_session_display resolves logind's session name and the X display registered
 * for it. It then scans /proc for processes whose real uid is the user's and reads each one's
 * environment. It keeps the closest process whose values fit the registered display, and the
 * registered display then overrides DISPLAY. environment() turns the result into NAME=value
 * entries.
 */
#include "qor/platform/linux/session_display.h"

#include <systemd/sd-login.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "qor/platform/linux/logind_session_id.h"
#include "qor/platform/linux/sd_login_text.h"

namespace qor::platform::linux_impl {
namespace {

// How close a process is to the session: lower is closer.
enum class Closeness { in_session, in_no_session };

// The best process found so far: how close it is to the session, and the display values read from
// its environment.
struct Candidate {
  Closeness closeness = Closeness::in_no_session;
  SessionDisplay display;
};

// Only entries whose whole name parses as a pid_t count as processes; "self", "123abc" or a number
// that overflows give nothing.
std::optional<pid_t> process_id(const std::filesystem::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc{} || end != name.data() + name.size()) return std::nullopt;
  return pid;
}

// The real uid from /proc/PID/status (the folder's owner changes with the process's dumpable flag).
std::optional<std::uint32_t> real_uid(pid_t pid) {
  // A process that has exited leaves no readable file, so no line matches and the result is
  // nothing.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Uid:")) continue;
    // The Uid line lists real, effective, saved and filesystem uids; only the first, the real one,
    // is read.
    std::istringstream fields(line.substr(4));
    std::uint32_t uid = 0;
    if (fields >> uid) return uid;
    return std::nullopt;
  }
  return std::nullopt;
}

SessionDisplay display_in_environment(pid_t pid) {
  // environ holds NUL-separated NAME=value entries; an unreadable file gives an empty block and no
  // values.
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string block((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  SessionDisplay found;
  std::string_view rest = block;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    const std::string_view entry = rest.substr(0, end);
    // The last entry may lack a trailing NUL; npos then empties rest and ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const auto take = [&entry](std::string_view name, std::optional<std::string>& into) {
      // Requiring '=' right after the name keeps DISPLAY from matching an entry such as
      // "DISPLAYX=1". WAYLAND_DISPLAY never matches DISPLAY, because starts_with compares from the
      // first byte. A later duplicate overwrites an earlier one.
      if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
        into = std::string(entry.substr(name.size() + 1));
      }
    };
    take("DISPLAY", found.display);
    take("XAUTHORITY", found.xauthority);
    take("WAYLAND_DISPLAY", found.wayland_display);
  }
  return found;
}

// How close the process is to `session_name`; nothing for a process of another session.
std::optional<Closeness> closeness_to(pid_t pid, const std::string& session_name) {
  char* raw = nullptr;
  const int found = sd_pid_get_session(pid, &raw);
  // These codes mean the process belongs to no session. Such a process stays a candidate but ranks
  // behind members of the session.
  if (found == -ENODATA || found == -ENXIO) return Closeness::in_no_session;
  // Any other failure, such as a process that has gone, drops the process.
  if (found < 0) return std::nullopt;
  const OwnedText name(raw);
  // With an empty session_name, no process that belongs to a session can match, so only
  // sessionless ones remain.
  if (!session_name.empty() && session_name == raw) return Closeness::in_session;
  return std::nullopt;
}

// logind's name of the session the display is looked up for; empty when logind has none for the user.
std::string logind_session_of(const Session& session) {
  // The name derived from the id is used only when logind reports the same uid as its owner;
  // otherwise the user's display session is asked for instead.
  const std::string name = logind_session_name(session.id);
  uid_t owner = 0;
  if (sd_session_get_uid(name.c_str(), &owner) >= 0 && owner == session.uid) return name;
  return sd_login_text(sd_uid_get_display, static_cast<uid_t>(session.uid));
}

}  // namespace

// Only values that are set appear, always in the order DISPLAY, XAUTHORITY, WAYLAND_DISPLAY;
// nothing set gives an empty vector.
std::vector<std::string> SessionDisplay::environment() const {
  std::vector<std::string> entries;
  if (display) entries.push_back("DISPLAY=" + *display);
  if (xauthority) entries.push_back("XAUTHORITY=" + *xauthority);
  if (wayland_display) entries.push_back("WAYLAND_DISPLAY=" + *wayland_display);
  return entries;
}

SessionDisplay find_session_display(const Session& session) {
  const std::string session_name = logind_session_of(session);
  const std::string registered_display =
      session_name.empty() ? std::string() : sd_login_text(sd_session_get_display, session_name.c_str());

  std::optional<Candidate> best;
  std::error_code ec;
  // Passing ec means an unreadable /proc ends the loop instead of throwing. The result is then
  // empty or holds only the registered display.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto pid = process_id(entry);
    // A status that cannot be read gives nullopt, which never equals the uid, so such a process is
    // skipped.
    if (!pid || real_uid(*pid) != session.uid) continue;
    const auto closeness = closeness_to(*pid, session_name);
    // A process replaces the best only when strictly closer. Ties keep the first found, so after
    // an in_session match no later process is read.
    if (!closeness || (best && best->closeness <= *closeness)) continue;
    SessionDisplay shown = display_in_environment(*pid);
    // With a registered display, a process qualifies only if its DISPLAY equals it; for example,
    // registered ":0" rejects DISPLAY=":1". Without one, any process showing DISPLAY or
    // WAYLAND_DISPLAY qualifies.
    if (!registered_display.empty() ? shown.display != registered_display : !shown.display && !shown.wayland_display) {
      continue;
    }
    best = Candidate{.closeness = *closeness, .display = std::move(shown)};
  }

  SessionDisplay display = best ? best->display : SessionDisplay{};
  // The registered display wins even when no process qualified; XAUTHORITY and WAYLAND_DISPLAY can
  // only come from the chosen process.
  if (!registered_display.empty()) display.display = registered_display;
  return display;
}

}  // namespace qor::platform::linux_impl
