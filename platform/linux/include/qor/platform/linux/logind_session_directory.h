#pragma once

#include "qor/platform/session_directory.h"

namespace qor::platform::linux_impl {

// The sessions systemd-logind keeps, read through sd-login at every call.
//
// The console is the foreground session of seat0. Only a user session on a seat can ever be that,
// so only such sessions count as interactive: "active" (in the foreground of its seat) or, when
// the seat shows another session, "disconnected". A login from elsewhere (ssh, a remote desktop)
// and the greeter count as neither and get no token; the same user's desktop session and ssh
// login share one home, and a token for the ssh login would replace the file the desktop reads.
//
// A client's session is the session its process runs in. Desktops now start programs through
// the user's own service manager, outside any session; such a process (or any other of the
// user's that is in no session) belongs to the user's graphical session, as logind names it.
// The session found must be the connecting user's own: the process id is only a hint, the kernel
// vouches for the uid.
//
// Session ids are the numbers of logind_session_id(); user, primary group and home come from the
// password database.
class LogindSessionDirectory final : public SessionDirectory {
 public:
  Result<std::vector<Session>> list_sessions() const override;
  Result<std::optional<SessionId>> active_console_session() const override;
  Result<SessionId> session_of_peer(const PeerIdentity& peer) const override;
};

}  // namespace qor::platform::linux_impl
