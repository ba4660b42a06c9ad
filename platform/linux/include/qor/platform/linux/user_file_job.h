#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "qor/platform/session_user.h"

namespace qor::platform::linux_impl {

// What the process writing a user's file tells the agent, one record per step: the step's start
// (error 0), or its failure.
struct UserFileReport {
  std::int32_t step = 0;    // a UserFileStep
  std::int32_t place = 0;   // the folder or file on the way, for UserFileJob::place_path()
  std::int32_t error = 0;   // 0: started; > 0: the system's error number; < 0: a refusal of UserFileJob
  std::uint32_t owner = 0;  // the owner found, for UserFileJob::kNotOwned
};

// One write of a private file into a user's home, planned in full before the fork: the process that
// carries it out is a copy of the agent, whose other threads may hold locks at the fork, so it
// makes plain system calls only (no allocation, no locks).
class UserFileJob {
 public:
  static constexpr std::int32_t kNotOwned = -1;    // a folder on the way belongs to someone else
  static constexpr std::int32_t kNotRegular = -2;  // the new temporary file is not a plain file

  // Plans the write of `file` for `session`. With `act_as_user` (the agent runs as root) the writer
  // takes on the user's uid, gid and supplementary groups; otherwise the agent must already be
  // that user.
  static std::expected<UserFileJob, UserFileFailure> plan(const Session& session, const UserPrivateFile& file,
                                                         bool act_as_user);

  // In the forked process: carries the job out, reports on `report_fd`, and exits, with 0 when done.
  [[noreturn]] void run(int report_fd, pid_t parent) const;

  // The failure a report of one describes.
  UserFileFailure failure(const UserFileReport& report) const;
  // The failure of the step a report of a start names, which then ended by `error`.
  UserFileFailure failure(const UserFileReport& report, Error error) const;

 private:
  UserFileJob() = default;
  // Place 0 is the home, then come the folders beneath it, the temporary file and the file.
  std::filesystem::path place_path(std::int32_t place) const;
  std::int32_t temporary_place() const { return static_cast<std::int32_t>(folders_.size()) + 1; }

  // In the forked process.
  [[noreturn]] void refuse(int report_fd, UserFileStep step, std::int32_t place, std::int32_t error,
                           uid_t owner = 0) const;
  void check_owner(int report_fd, int fd, UserFileStep step, std::int32_t place) const;

  std::string home_;
  std::vector<std::string> folders_;  // beneath the home, outermost first; the last one holds the file
  std::size_t app_data_depth_ = 0;    // how many of folders_ lead to the local application data
  std::string temporary_;
  std::string name_;
  std::string content_;
  bool act_as_user_ = false;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::vector<gid_t> groups_;
};

}  // namespace qor::platform::linux_impl
