#include "qor/platform/linux/session_table_file.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace qor::platform::linux_impl {
namespace {

struct SessionTable {
  std::optional<SessionId> console;
  std::vector<Session> sessions;
};

SessionState parse_state(const std::string& text) {
  if (text == "active") return SessionState::active;
  if (text == "disconnected") return SessionState::disconnected;
  return SessionState::other;
}

Result<SessionTable> read_table(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return SessionTable{};  // nobody has logged on yet
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read session table " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  try {
    const nlohmann::json doc = nlohmann::json::parse(text.str());
    SessionTable table;
    if (const auto console = doc.find("console"); console != doc.end() && !console->is_null()) {
      table.console = console->get<SessionId>();
    }
    for (const nlohmann::json& entry : doc.at("sessions")) {
      table.sessions.push_back(Session{.id = entry.at("id").get<SessionId>(),
                                       .state = parse_state(entry.at("state").get<std::string>()),
                                       .uid = entry.at("uid").get<std::uint32_t>(),
                                       .gid = entry.at("gid").get<std::uint32_t>(),
                                       .home = entry.at("home").get<std::string>()});
    }
    return table;
  } catch (const nlohmann::json::exception& e) {
    return fail(Error(e.what()).context("malformed session table " + path.string()));
  }
}

}  // namespace

std::filesystem::path SessionTableFile::default_path() {
  if (const char* value = std::getenv("QOR_SESSION_TABLE"); value != nullptr && *value != '\0') return value;
  return "/run/qor/sessions.json";
}

Result<std::vector<Session>> SessionTableFile::list_sessions() const {
  auto table = read_table(path_);
  if (!table) return fail(std::move(table.error()));
  return std::move(table->sessions);
}

std::optional<SessionId> SessionTableFile::active_console_session() const {
  const auto table = read_table(path_);
  if (!table || !table->console) return std::nullopt;
  for (const Session& session : table->sessions) {
    if (session.id == *table->console && session.state == SessionState::active) return session.id;
  }
  return std::nullopt;
}

Result<SessionId> SessionTableFile::session_of_peer(const PeerIdentity& peer) const {
  auto sessions = list_sessions();
  if (!sessions) return fail(std::move(sessions.error()));
  // A user may have several sessions; an active one is the one it is working in.
  const Session* fallback = nullptr;
  for (const Session& session : *sessions) {
    if (session.uid != peer.uid) continue;
    if (session.state == SessionState::active) return session.id;
    if (fallback == nullptr) fallback = &session;
  }
  if (fallback != nullptr) return fallback->id;
  return fail("no session of uid " + std::to_string(peer.uid));
}

}  // namespace qor::platform::linux_impl
