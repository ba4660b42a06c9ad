#include "qor/platform/linux/user_file_job.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "qor/platform/temporary_name.h"

namespace qor::platform::linux_impl {
namespace {

// Where local application data lies beneath a home folder.
constexpr std::array<const char*, 2> kAppDataFolders{".local", "share"};

std::unexpected<UserFileFailure> failed(UserFileStep step, Error error) {
  return std::unexpected(UserFileFailure{.step = step, .error = std::move(error)});
}

bool is_single_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The user's supplementary groups from the user database; a user unknown there has its group alone.
std::vector<gid_t> groups_of(uid_t uid, gid_t gid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
  if (found == nullptr) return {gid};
  std::vector<gid_t> groups(32);
  int count = static_cast<int>(groups.size());
  while (::getgrouplist(found->pw_name, gid, groups.data(), &count) < 0) groups.resize(static_cast<std::size_t>(count));
  groups.resize(static_cast<std::size_t>(count));
  return groups;
}

// What follows runs in the forked process.

void send(int report_fd, const UserFileReport& report) {
  ssize_t written;
  do {
    written = ::write(report_fd, &report, sizeof report);
  } while (written < 0 && errno == EINTR);
}

void started(int report_fd, UserFileStep step, std::int32_t place) {
  send(report_fd, UserFileReport{.step = static_cast<std::int32_t>(step), .place = place});
}

// The folder `name` in `parent`, created (mode 0700) when missing, entered only when it is a real
// folder and not a link to one.
int open_folder_at(int parent, const char* name) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return -1;
  return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    done += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

std::expected<UserFileJob, UserFileFailure> UserFileJob::plan(const Session& session, const UserPrivateFile& file,
                                                              bool act_as_user) {
  if (!act_as_user && session.uid != ::geteuid()) return failed(UserFileStep::act_as_user, Error::from_errno(EPERM));
  if (!session.home.is_absolute()) {
    return failed(UserFileStep::find_app_data,
                  Error("session " + std::to_string(session.id) + " has no home folder"));
  }
  if (!is_single_name(file.folder)) return failed(UserFileStep::open_folder, Error::from_errno(EINVAL));
  if (!is_single_name(file.name)) return failed(UserFileStep::create_temporary, Error::from_errno(EINVAL));
  UserFileJob job;
  job.home_ = session.home.string();
  job.folders_.assign(kAppDataFolders.begin(), kAppDataFolders.end());
  job.app_data_depth_ = job.folders_.size();
  job.folders_.push_back(file.folder);
  // A fresh name, so that nothing a user put there beforehand is ever opened.
  job.temporary_ = unique_temporary_name(file.name);
  job.name_ = file.name;
  job.content_ = file.content;
  job.act_as_user_ = act_as_user;
  job.uid_ = session.uid;
  job.gid_ = session.gid;
  if (act_as_user) job.groups_ = groups_of(session.uid, session.gid);
  return job;
}

void UserFileJob::run(int report_fd, pid_t parent) const {
  // Nothing of the agent's (its pipe, its log, its sockets) stays open in here.
  ::close_range(3, static_cast<unsigned>(report_fd) - 1, 0);
  ::close_range(static_cast<unsigned>(report_fd) + 1, ~0U, 0);

  started(report_fd, UserFileStep::act_as_user, 0);
  if (act_as_user_) {
    // The raw calls change this process only; the C library's wrappers would try to reach the
    // agent's other threads, which do not exist in here. Groups first: they need root.
    if (::syscall(SYS_setgroups, groups_.size(), groups_.data()) != 0 ||
        ::syscall(SYS_setresgid, gid_, gid_, gid_) != 0 || ::syscall(SYS_setresuid, uid_, uid_, uid_) != 0) {
      refuse(report_fd, UserFileStep::act_as_user, 0, errno);
    }
  }
  // A change of identity clears the parent-death signal, so it is asked for only now.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);
  ::umask(077);

  // The path up to and including the home folder is the system's; beneath it, every folder is the
  // user's, entered one by one without following links.
  started(report_fd, UserFileStep::find_app_data, 0);
  int folder = ::open(home_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) refuse(report_fd, UserFileStep::find_app_data, 0, errno);
  check_owner(report_fd, folder, UserFileStep::find_app_data, 0);
  for (std::size_t i = 0; i < folders_.size(); ++i) {
    const auto place = static_cast<std::int32_t>(i) + 1;
    const UserFileStep step = i < app_data_depth_ ? UserFileStep::find_app_data : UserFileStep::open_folder;
    if (i == app_data_depth_) started(report_fd, step, place);
    const int next = open_folder_at(folder, folders_[i].c_str());
    if (next < 0) refuse(report_fd, step, place, errno);
    ::close(folder);
    folder = next;
    check_owner(report_fd, folder, step, place);
  }
  // Private to the user, whatever it was before.
  if (::fchmod(folder, 0700) != 0) refuse(report_fd, UserFileStep::open_folder, temporary_place() - 1, errno);

  // A new file under a new name: whatever lies in the folder already (a named pipe, a link) is
  // never opened.
  const std::int32_t temporary = temporary_place();
  started(report_fd, UserFileStep::create_temporary, temporary);
  const int file = ::openat(folder, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            0600);
  if (file < 0) refuse(report_fd, UserFileStep::create_temporary, temporary, errno);
  struct stat info {};
  if (::fstat(file, &info) != 0) refuse(report_fd, UserFileStep::create_temporary, temporary, errno);
  if (!S_ISREG(info.st_mode) || info.st_uid != uid_) {
    refuse(report_fd, UserFileStep::create_temporary, temporary, kNotRegular);
  }

  started(report_fd, UserFileStep::write_temporary, temporary);
  if (::fchmod(file, 0600) != 0 || !write_all(file, content_) || ::fsync(file) != 0 || ::close(file) != 0) {
    const int error = errno;
    ::unlinkat(folder, temporary_.c_str(), 0);
    refuse(report_fd, UserFileStep::write_temporary, temporary, error);
  }

  // Renamed over the old file: there is never a moment without one.
  started(report_fd, UserFileStep::replace, temporary + 1);
  if (::renameat(folder, temporary_.c_str(), folder, name_.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(folder, temporary_.c_str(), 0);
    refuse(report_fd, UserFileStep::replace, temporary + 1, error);
  }
  if (::fsync(folder) != 0) refuse(report_fd, UserFileStep::replace, temporary + 1, errno);
  ::_exit(0);
}

void UserFileJob::refuse(int report_fd, UserFileStep step, std::int32_t place, std::int32_t error, uid_t owner) const {
  send(report_fd, UserFileReport{.step = static_cast<std::int32_t>(step), .place = place, .error = error, .owner = owner});
  ::_exit(1);
}

void UserFileJob::check_owner(int report_fd, int fd, UserFileStep step, std::int32_t place) const {
  struct stat info {};
  if (::fstat(fd, &info) != 0) refuse(report_fd, step, place, errno);
  if (info.st_uid != uid_) refuse(report_fd, step, place, kNotOwned, info.st_uid);
}

std::filesystem::path UserFileJob::place_path(std::int32_t place) const {
  std::filesystem::path path = home_;
  for (std::int32_t i = 0; i < place && i < static_cast<std::int32_t>(folders_.size()); ++i) path /= folders_[i];
  if (place == temporary_place()) path /= temporary_;
  if (place > temporary_place()) path /= name_;
  return path;
}

UserFileFailure UserFileJob::failure(const UserFileReport& report) const {
  const std::string path = place_path(report.place).string();
  switch (report.error) {
    case kNotOwned:
      return failure(report, Error(path + " belongs to uid " + std::to_string(report.owner) +
                                   ", not to the session's user (uid " + std::to_string(uid_) + ")"));
    case kNotRegular:
      return failure(report, Error(path + " is not a plain file of the session's user"));
    default:
      if (report.step == static_cast<std::int32_t>(UserFileStep::act_as_user)) {
        return failure(report, Error::from_errno(report.error));
      }
      return failure(report, Error::from_errno(report.error).context(path));
  }
}

UserFileFailure UserFileJob::failure(const UserFileReport& report, Error error) const {
  auto step = static_cast<UserFileStep>(report.step);
  if (report.step < static_cast<std::int32_t>(UserFileStep::act_as_user) ||
      report.step > static_cast<std::int32_t>(UserFileStep::replace)) {
    step = UserFileStep::act_as_user;  // a report the agent never wrote
  }
  return UserFileFailure{.step = step, .error = std::move(error)};
}

}  // namespace qor::platform::linux_impl
