/*
 * Builds, inside a private mount namespace, the files and cgroups that sd-login reads, so tests
 * can stage sessions, seats and users without a running logind. enter must come first: it unshares
 * the mount namespace, lays a tmpfs over /run/systemd and a cgroup2 mount over /sys/fs/cgroup, and
 * bind-mounts extended copies of /etc/passwd and /etc/group over the originals. add_session,
 * set_console and set_display_session then write the records, keeping sessions_ and displays_ so
 * that each user record can be rewritten whole. move_into creates cgroup paths below the host's
 * root cgroup and remembers each directory it made, so the destructor can empty and remove them
 * deepest first before returning the thread to its original namespace.
 */
#include "fake_logind.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qor::testing {
namespace {

const std::filesystem::path kRunSystemd = "/run/systemd";
const std::filesystem::path kCgroupMount = "/sys/fs/cgroup";
// The copies of the password database live beside the records, out of sd-login's way.
const std::filesystem::path kDatabaseCopies = "/run/systemd/.qor-test";

// Appends the text of the current errno, so it must be called right after the failing system call,
// before anything else can change errno.
[[noreturn]] void failed(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Treats any nonzero return as failure, which fits unshare, mount, chown and chmod, which return 0
// or -1.
void check(int result, const std::string& what) {
  if (result != 0) failed(what);
}

// A file that cannot be opened yields an empty string rather than an error, because nothing is
// inserted into the stringstream.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Truncates first, so each record is replaced whole. The flush result reflects the stream's
// failure state, so it catches a failed open as well as a failed write.
void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// PID 1's cgroup in the unified hierarchy without the "init.scope" systemd puts it in: the root
// below which logind's slices lie (and from which sd-login reads session paths).
std::string host_root_cgroup() {
  std::istringstream lines(read_text("/proc/1/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    // Only the unified hierarchy's entry, with hierarchy id 0 and an empty controller list, is
    // used; v1 lines are skipped.
    if (!line.starts_with("0::")) continue;
    std::string path = line.substr(3);
    // Example: 0::/init.scope becomes an empty string here, and 0::/machine/init.scope becomes
    // /machine.
    if (path.ends_with("/init.scope")) path.resize(path.size() - std::strlen("/init.scope"));
    // Both the empty result and "/" give an empty string, so hierarchy_root_ becomes
    // /sys/fs/cgroup itself and no extra slash is added.
    return path == "/" ? std::string() : path;
  }
  throw std::runtime_error("PID 1 has no cgroup in the unified hierarchy");
}

// Writes the original's text plus the extra lines into the tmpfs, then bind-mounts that copy over
// the original path. Because the mount lies in the private namespace, only processes sharing it
// see the test users. kDatabaseCopies must already exist, and enter creates it first.
void bind_copy(const std::filesystem::path& original, const std::string& extra_lines) {
  const auto copy = kDatabaseCopies / original.filename();
  write_text(copy, read_text(original) + extra_lines);
  check(::mount(copy.c_str(), original.c_str(), nullptr, MS_BIND, nullptr), "bind " + copy.string());
}

// Example: uid 61001 and name "2" give user.slice/user-61001.slice/session-2.scope, relative to
// hierarchy_root_.
std::string session_scope(const FakeLogind::SessionRecord& session) {
  return "user.slice/user-" + std::to_string(session.uid) + ".slice/session-" + session.name + ".scope";
}

}  // namespace

std::optional<std::string> FakeLogind::unavailable() {
  if (::geteuid() != 0) return "needs root (a private mount namespace and cgroups)";
  // Tried in a throw-away child, so that this process stays as it is.
  const pid_t child = ::fork();
  if (child == 0) {
    // Performs the same three steps that enter relies on. The child exits 0 only if all three
    // succeed, and its mounts vanish with its namespace. _exit skips the atexit handlers and stdio
    // buffers inherited from the test program.
    const bool works = ::unshare(CLONE_NEWNS) == 0 &&
                       ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                       ::mount("qor-test", kCgroupMount.c_str(), "cgroup2", 0, nullptr) == 0;
    ::_exit(works ? 0 : 1);
  }
  int status = 0;
  // A failed fork, a failed wait, death by a signal and a nonzero exit all count as unavailable.
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "no private mount namespace with the unified cgroup hierarchy here";
  }
  return std::nullopt;
}

std::unique_ptr<FakeLogind> FakeLogind::enter(const std::vector<User>& users) {
  std::unique_ptr<FakeLogind> logind(new FakeLogind());
  logind->users_ = users;
  // Opened before unshare so that the destructor can setns back into it. O_CLOEXEC keeps the
  // descriptor out of programs the test starts.
  logind->original_namespace_ = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
  if (logind->original_namespace_ < 0) failed("open mount namespace");
  check(::unshare(CLONE_NEWNS), "unshare");
  // Makes every mount private, recursively, so the tmpfs, cgroup2 and bind mounts below do not
  // propagate to the host's namespace.
  check(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "make mounts private");

  std::filesystem::create_directories(kRunSystemd);
  // The tmpfs hides the host's real logind records. The three folders created next are the ones
  // sd-login reads.
  check(::mount("qor-test", kRunSystemd.c_str(), "tmpfs", 0, "mode=0755"), "mount " + kRunSystemd.string());
  for (const char* folder : {"sessions", "seats", "users"}) std::filesystem::create_directory(kRunSystemd / folder);
  // A fresh cgroup2 mount shows the whole unified hierarchy, whatever the host has mounted at this
  // path.
  check(::mount("qor-test", kCgroupMount.c_str(), "cgroup2", 0, nullptr), "mount cgroup2");
  // Example: with PID 1 in 0::/init.scope this is /sys/fs/cgroup, under which move_into creates
  // user.slice.
  logind->hierarchy_root_ = kCgroupMount.string() + host_root_cgroup();

  std::filesystem::create_directory(kDatabaseCopies);
  std::string passwd;
  std::string group;
  for (const User& user : users) {
    // Example: ann with uid 61001, gid 61101 and home /h/ann gives
    // ann:x:61001:61101::/h/ann:/bin/sh.
    passwd += user.name + ":x:" + std::to_string(user.uid) + ":" + std::to_string(user.gid) + "::" +
              user.home.string() + ":/bin/sh\n";
    // Each user gets a group of the same name, with its gid and no members.
    group += user.name + ":x:" + std::to_string(user.gid) + ":\n";
    std::filesystem::create_directories(user.home);
    // Ownership and mode are applied even when the home folder already existed.
    check(::chown(user.home.c_str(), user.uid, user.gid), "chown " + user.home.string());
    check(::chmod(user.home.c_str(), 0755), "chmod " + user.home.string());
  }
  bind_copy("/etc/passwd", passwd);
  bind_copy("/etc/group", group);
  return logind;
}

FakeLogind::~FakeLogind() {
  // A process still inside goes back to the root cgroup, then the cgroups go, deepest first.
  for (auto cgroup = created_.rbegin(); cgroup != created_.rend(); ++cgroup) {
    // created_ is walked in reverse, so children go before parents; rmdir fails on a cgroup that
    // still has child cgroups or processes.
    std::istringstream members(read_text(*cgroup / "cgroup.procs"));
    for (std::string pid; members >> pid;) {
      // Writing a pid to the root's cgroup.procs moves that process. A fresh stream for each pid
      // gives one pid per write.
      std::ofstream(hierarchy_root_ / "cgroup.procs") << pid;
    }
    ::rmdir(cgroup->c_str());
  }
  // Returns to the original namespace only if enter got as far as opening it.
  if (original_namespace_ >= 0) {
    ::setns(original_namespace_, CLONE_NEWNS);
    ::close(original_namespace_);
  }
}

void FakeLogind::add_session(const SessionRecord& session, const std::string& display) {
  sessions_.push_back(session);
  const auto user = std::ranges::find(users_, session.uid, &User::uid);
  if (user == users_.end()) throw std::runtime_error("no user with uid " + std::to_string(session.uid));
  // A session with no seat is written as remote and of type tty, and one with a seat as local x11.
  // ACTIVE is 1 only for state "active". Example: {"5", 61001, "", "active"} gives ACTIVE=1,
  // REMOTE=1, TYPE=tty and no SEAT line.
  std::string record = "UID=" + std::to_string(session.uid) + "\nUSER=" + user->name +
                       "\nACTIVE=" + (session.state == "active" ? "1" : "0") + "\nSTATE=" + session.state +
                       "\nREMOTE=" + (session.seat.empty() ? "1" : "0") + "\nTYPE=" + (session.seat.empty() ? "tty" : "x11") +
                       "\nCLASS=" + session.session_class + "\nSCOPE=session-" + session.name + ".scope\n";
  if (!session.seat.empty()) record += "SEAT=" + session.seat + "\n";
  if (!display.empty()) record += "DISPLAY=" + display + "\n";
  write_text(kRunSystemd / "sessions" / session.name, record);
  // The user record lists every session of that uid, so it is rewritten after each addition.
  write_user_record(session.uid);
}

void FakeLogind::set_console(const std::optional<std::string>& active) {
  const auto seat = kRunSystemd / "seats" / "seat0";
  // An empty optional removes seat0, standing for a host without a seat. Removing a file that does
  // not exist is not an error.
  if (!active) {
    std::filesystem::remove(seat);
    return;
  }
  const auto session = std::ranges::find(sessions_, *active, &SessionRecord::name);
  if (session == sessions_.end()) throw std::runtime_error("no session " + *active);
  // Only a session already added can be put in front, and ACTIVE_UID is taken from its stored
  // record.
  write_text(seat, "IS_SEAT0=1\nCAN_MULTI_SESSION=1\nCAN_TTY=1\nCAN_GRAPHICAL=1\nACTIVE=" + *active +
                       "\nACTIVE_UID=" + std::to_string(session->uid) + "\n");
}

void FakeLogind::set_display_session(uid_t uid, const std::string& session) {
  // Drops any earlier entry for the uid, so displays_ holds at most one entry per uid.
  std::erase_if(displays_, [&](const auto& display) { return display.first == uid; });
  displays_.emplace_back(uid, session);
  write_user_record(uid);
}

void FakeLogind::write_user_record(uid_t uid) {
  const auto user = std::ranges::find(users_, uid, &User::uid);
  std::string names;
  // Example: sessions 2, 5 and x1 of uid 61001 give SESSIONS=2 5 x1, in the order they were added.
  for (const SessionRecord& session : sessions_) {
    if (session.uid == uid) names += (names.empty() ? "" : " ") + session.name;
  }
  std::string record = "NAME=" + user->name + "\nSTATE=active\nSESSIONS=" + names + "\n";
  const auto display = std::ranges::find(displays_, uid, &std::pair<uid_t, std::string>::first);
  if (display != displays_.end()) record += "DISPLAY=" + display->second + "\n";
  write_text(kRunSystemd / "users" / std::to_string(uid), record);
}

void FakeLogind::move_into_session(pid_t pid, const SessionRecord& session) { move_into(pid, session_scope(session)); }

void FakeLogind::move_into_user_manager(pid_t pid, uid_t uid) {
  const std::string user = std::to_string(uid);
  move_into(pid, "user.slice/user-" + user + ".slice/user@" + user + ".service/app.slice/app-qor-test.scope");
}

void FakeLogind::move_into(pid_t pid, const std::string& cgroup) {
  std::filesystem::path path = hierarchy_root_;
  // Creates each level of the path in turn. Only directories that this call made are added to
  // created_, in parent-first order, and a level that already exists is reused.
  for (const auto& part : std::filesystem::path(cgroup)) {
    path /= part;
    if (::mkdir(path.c_str(), 0755) == 0) {
      created_.push_back(path);
    } else if (errno != EEXIST) {
      failed("mkdir " + path.string());
    }
  }
  // Moves the process by writing its pid into the leaf's cgroup.procs. The flush result catches a
  // write the kernel refuses.
  std::ofstream procs(path / "cgroup.procs");
  procs << pid;
  if (!procs.flush()) throw std::runtime_error("cannot move " + std::to_string(pid) + " into " + cgroup);
}

}  // namespace qor::testing
