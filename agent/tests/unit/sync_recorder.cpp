#include "sync_recorder.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <mutex>

namespace qor::testing {
namespace {

struct Recording {
  std::mutex mutex;
  bool active = false;
  std::vector<std::string> events;
};

Recording& recording() {
  static Recording instance;
  return instance;
}

void record(std::string event) {
  Recording& state = recording();
  std::lock_guard lock(state.mutex);
  if (state.active) state.events.push_back(std::move(event));
}

std::string path_of(int fd) {
  std::array<char, 4096> target{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
  return length < 0 ? "fd " + std::to_string(fd) : std::string(target.data(), static_cast<std::size_t>(length));
}

std::string path_at(int folder, const char* name) {
  if (folder == AT_FDCWD || name[0] == '/') return name;
  return path_of(folder) + "/" + name;
}

}  // namespace

SyncRecorder::SyncRecorder() {
  std::lock_guard lock(recording().mutex);
  recording().active = true;
  recording().events.clear();
}

SyncRecorder::~SyncRecorder() {
  std::lock_guard lock(recording().mutex);
  recording().active = false;
}

std::vector<std::string> SyncRecorder::events() const {
  std::lock_guard lock(recording().mutex);
  return recording().events;
}

}  // namespace qor::testing

extern "C" int fsync(int fd) {
  qor::testing::record("fsync " + qor::testing::path_of(fd));
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int renameat(int from_folder, const char* from, int to_folder, const char* to) {
  qor::testing::record("rename " + qor::testing::path_at(from_folder, from) + " -> " +
                       qor::testing::path_at(to_folder, to));
  return static_cast<int>(::syscall(SYS_renameat2, from_folder, from, to_folder, to, 0));
}

extern "C" int rename(const char* from, const char* to) { return renameat(AT_FDCWD, from, AT_FDCWD, to); }
