// Sessions on Windows: the terminal services' list and the console session.
#include <windows.h>
// After windows.h, whose definitions these need.
#include <wtsapi32.h>

#include "qor/platform/system.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

constexpr DWORD kNoConsoleSession = 0xFFFFFFFF;

SessionState state_of(WTS_CONNECTSTATE_CLASS state) {
  if (state == WTSActive) return SessionState::active;
  if (state == WTSDisconnected) return SessionState::disconnected;
  return SessionState::other;
}

class WtsSessionDirectory final : public SessionDirectory {
 public:
  Result<std::vector<Session>> list_sessions() const override {
    WTS_SESSION_INFOW* listed = nullptr;
    DWORD count = 0;
    if (!::WTSEnumerateSessionsW(WTS_CURRENT_SERVER_HANDLE, 0, 1, &listed, &count)) {
      return fail("WTSEnumerateSessions failed: " + windows_impl::error_text(::GetLastError()));
    }
    std::vector<Session> sessions;
    for (DWORD i = 0; i < count; ++i) {
      sessions.push_back(Session{.id = listed[i].SessionId, .state = state_of(listed[i].State), .uid = 0, .gid = 0, .home = {}});
    }
    if (listed != nullptr) ::WTSFreeMemory(listed);
    // Every real system lists at least the services' session 0 and the console. A terminal
    // services layer that lists nothing at all (as some compatibility layers do) still names the
    // console session, which is then the one interactive session there is.
    if (sessions.empty()) {
      if (const auto console = active_console_session(); console && *console) {
        sessions.push_back(Session{.id = **console, .state = SessionState::active, .uid = 0, .gid = 0, .home = {}});
      }
    }
    return sessions;
  }

  // The system answers from memory; it has no failure to report.
  Result<std::optional<SessionId>> active_console_session() const override {
    const DWORD console = ::WTSGetActiveConsoleSessionId();
    if (console == kNoConsoleSession) return std::nullopt;
    return console;
  }

  Result<SessionId> session_of_peer(const PeerIdentity& peer) const override {
    if (peer.session) return *peer.session;
    DWORD session = 0;
    if (!::ProcessIdToSessionId(peer.pid, &session)) return fail(windows_impl::last_error());
    return session;
  }
};

}  // namespace

// The terminal services' list has nothing to warn about.
std::unique_ptr<SessionDirectory> make_system_session_directory(SystemWarning /*warn*/) {
  return std::make_unique<WtsSessionDirectory>();
}

}  // namespace qor::platform
