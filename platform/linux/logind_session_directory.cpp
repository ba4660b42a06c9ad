/*
 * Answers session questions from systemd-logind through sd-login, asking afresh at each call: it
 * lists sessions with their password-database accounts, finds the foreground session of seat0, and
 * finds the session a connecting process belongs to. Session names become numbers through
 * logind_session_id; a name without one is dropped from the list or refused.
 */
#include "qor/platform/linux/logind_session_directory.h"

#include <systemd/sd-login.h>

#include <cerrno>
#include <string>

#include "qor/platform/linux/logind_session_id.h"
#include "qor/platform/linux/sd_login_text.h"
#include "qor/platform/linux/user_account.h"

namespace qor::platform::linux_impl {
namespace {

constexpr const char* kConsoleSeat = "seat0";

// sd-login returns errors as negative errno values, so the sign is flipped before the error is
// built.
Error sd_login_error(int negative_code, std::string what) { return Error::from_errno(-negative_code).context(std::move(what)); }

// A session without a seat, or whose class is not "user", is other at once; otherwise "active"
// gives active, "online" gives disconnected, and any other state gives other.
SessionState state_of(const char* session) {
  if (sd_login_text(sd_session_get_seat, session).empty()) return SessionState::other;
  if (sd_login_text(sd_session_get_class, session) != "user") return SessionState::other;
  const std::string state = sd_login_text(sd_session_get_state, session);
  if (state == "active") return SessionState::active;
  if (state == "online") return SessionState::disconnected;
  return SessionState::other;  // closing
}

std::string uid_text(std::uint32_t uid) { return "uid " + std::to_string(uid); }

// The logind name of the session a process runs in, or of its user's graphical session when the
// process is in none.
Result<std::string> session_name_of_process(const PeerIdentity& peer) {
  if (peer.pid == 0) return fail("the client's process is unknown");
  char* raw = nullptr;
  int found = sd_pid_get_session(static_cast<pid_t>(peer.pid), &raw);
  // Either code means the process is in no session, so the user's graphical session as logind
  // names it stands in; any other negative result is a failure.
  if (found == -ENODATA || found == -ENXIO) {
    found = sd_uid_get_display(peer.uid, &raw);
    if (found < 0) {
      return fail(sd_login_error(found, "process " + std::to_string(peer.pid) +
                                            " is in no session and its user has no graphical session"));
    }
  } else if (found < 0) {
    return fail(sd_login_error(found, "session of process " + std::to_string(peer.pid)));
  }
  // Owns the text sd-login allocated, so it is freed once copied into the returned string.
  const OwnedText name(raw);
  return std::string(raw);
}

}  // namespace

Result<std::vector<Session>> LogindSessionDirectory::list_sessions() const {
  OwnedTextList names;
  if (const int listed = sd_get_sessions(names.out()); listed < 0) return fail(sd_login_error(listed, "sd_get_sessions"));
  std::vector<Session> sessions;
  for (const char* name : names) {
    const auto id = logind_session_id(name);
    uid_t uid = 0;
    // A session that ended since the listing, or whose user is unknown, cannot take a token.
    if (!id || sd_session_get_uid(name, &uid) < 0) continue;
    auto account = find_user_account(uid);
    if (!account) continue;
    sessions.push_back(Session{.id = *id, .state = state_of(name), .uid = uid, .gid = account->gid, .home = account->home});
  }
  return sessions;
}

Result<std::optional<SessionId>> LogindSessionDirectory::active_console_session() const {
  char* raw = nullptr;
  const int found = sd_seat_get_active(kConsoleSeat, &raw, nullptr);
  // Taken before the result is checked, so any text handed out is freed on every return path.
  const OwnedText name(raw);
  // No such seat (a headless host), or nobody active on it.
  if (found == -ENXIO || found == -ENODATA || found == -ENOENT) return std::nullopt;
  if (found < 0) return fail(sd_login_error(found, "active session of " + std::string(kConsoleSeat)));
  if (raw == nullptr) return std::nullopt;
  return logind_session_id(raw);
}

Result<SessionId> LogindSessionDirectory::session_of_peer(const PeerIdentity& peer) const {
  auto name = session_name_of_process(peer);
  if (!name) return fail(std::move(name.error()));
  uid_t owner = 0;
  if (const int found = sd_session_get_uid(name->c_str(), &owner); found < 0) {
    return fail(sd_login_error(found, "user of session " + *name));
  }
  // The process id only names a candidate session; its owner must match the uid the kernel
  // reported for the peer, or the client is refused.
  if (owner != peer.uid) {
    return fail("session " + *name + " belongs to " + uid_text(owner) + ", not to the client's " + uid_text(peer.uid));
  }
  const auto id = logind_session_id(*name);
  if (!id) return fail("session name " + *name + " has no number");
  return *id;
}

}  // namespace qor::platform::linux_impl
