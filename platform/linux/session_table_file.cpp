/*
 * Reads a JSON session table from a file and answers session queries from it. Each query calls
 * read_table afresh, so edits to the file show on the next call. When running with effective uid
 * root, read_table refuses a table that is not owned by root or is writable by group or others,
 * and reports it as empty. note_refusal remembers the last refused file under mutex_, so the
 * warning fires only when the refused file changes.
 */
#include "qor/platform/linux/session_table_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "qor/platform/linux/unique_fd.h"

namespace qor::platform::linux_impl {
namespace {

// Unknown state strings, for example "locked", become other instead of failing the parse.
SessionState parse_state(const std::string& text) {
  if (text == "active") return SessionState::active;
  if (text == "disconnected") return SessionState::disconnected;
  return SessionState::other;
}

// Reads until end of file, retrying reads that a signal interrupted, and returns everything read.
Result<std::string> read_all(int fd) {
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(Error::from_errno(errno));
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// Expects an optional "console" id (absent or null means none) and a "sessions" array whose
// entries each need id, state, uid, gid and home. A syntax error, a missing key or a wrong type
// throws and becomes an error naming the path.
Result<SessionTable> parse_table(const std::string& text, const std::filesystem::path& path) {
  try {
    const nlohmann::json doc = nlohmann::json::parse(text);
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

// A table root alone can change; anything else could be written by whoever wants the console.
bool trusted_by_root(const struct stat& info) { return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

}  // namespace

Result<SessionTable> SessionTableFile::read_table() const {
  // O_NONBLOCK keeps open from waiting for a writer if the path is a FIFO.
  const UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    // A missing file is an empty table, not an error.
    if (errno == ENOENT) return SessionTable{};  // nobody has logged on yet
    return fail(Error::from_errno(errno).context("cannot read session table " + path_.string()));
  }
  struct stat info {};
  // fstat on the open descriptor checks the very file that will be read, whatever the path names
  // afterwards.
  if (::fstat(fd.get(), &info) != 0) return fail(Error::from_errno(errno).context("cannot read session table " + path_.string()));
  // A root agent acts for the sessions in the table, as their users and in their homes.
  if (::geteuid() == 0 && !trusted_by_root(info)) {
    note_refusal(info);
    // A refused table reads as empty, so callers see no sessions rather than an error.
    return SessionTable{};
  }
  // An accepted table clears the remembered refusal, so a bad file appearing later warns again.
  note_refusal(std::nullopt);
  auto text = read_all(fd.get());
  if (!text) return fail(std::move(text.error()).context("cannot read session table " + path_.string()));
  return parse_table(*text, path_);
}

// A refused file is identified by device, inode, owner and mode. If repeated reads refuse the same
// unchanged file, the comparison finds the same RefusedFile, returns early, and warns only once.
void SessionTableFile::note_refusal(const std::optional<struct stat>& refused) const {
  std::optional<RefusedFile> current;
  if (refused) {
    current = RefusedFile{.device = refused->st_dev, .inode = refused->st_ino, .owner = refused->st_uid,
                          .mode = refused->st_mode};
  }
  {
    // refused_ is only read and written under mutex_; warn_ is called after the lock is released.
    std::lock_guard lock(mutex_);
    if (current == refused_) return;
    refused_ = current;
  }
  if (current && warn_) {
    // Masking with 07777 drops the file-type bits; a regular file of mode 0100666 prints as 0666.
    warn_(fmt::format("ignoring session table {}: owned by uid {} with mode {:04o}; only a table that root alone "
                      "can change is trusted",
                      path_.string(), current->owner, current->mode & 07777));
  }
}

std::filesystem::path SessionTableFile::default_path() {
  // An empty variable counts as unset.
  if (const char* value = std::getenv("QOR_SESSION_TABLE"); value != nullptr && *value != '\0') return value;
  return "/run/qor/sessions.json";
}

Result<std::vector<Session>> SessionTableFile::list_sessions() const {
  auto table = read_table();
  if (!table) return fail(std::move(table.error()));
  return std::move(table->sessions);
}

// The console must name a listed session whose state is active. A disconnected console session, or
// a console id that is not in the list, gives nothing.
Result<std::optional<SessionId>> SessionTableFile::active_console_session() const {
  auto table = read_table();
  if (!table) return fail(std::move(table.error()));
  if (!table->console) return std::nullopt;
  for (const Session& session : table->sessions) {
    if (session.id == *table->console && session.state == SessionState::active) return session.id;
  }
  return std::nullopt;
}

// The first active session of the peer's uid wins; otherwise the first one listed. For example,
// uid 1000 with a disconnected A and then an active B gets B.
Result<SessionId> SessionTableFile::session_of_peer(const PeerIdentity& peer) const {
  auto sessions = list_sessions();
  if (!sessions) return fail(std::move(sessions.error()));
  // A user may have several sessions; an active one is the one it is working in.
  const Session* fallback = nullptr;
  for (const Session& session : *sessions) {
    if (session.uid != peer.uid) continue;
    if (session.state == SessionState::active) return session.id;
    // fallback points into *sessions, which outlives every use of it.
    if (fallback == nullptr) fallback = &session;
  }
  if (fallback != nullptr) return fallback->id;
  return fail("no session of uid " + std::to_string(peer.uid));
}

}  // namespace qor::platform::linux_impl
