#pragma once

#include <string>
#include <vector>

namespace qor::testing {

// While alive, records in order every fsync and rename of this process, as "fsync PATH" and
// "rename FROM -> TO", so tests can check that a file reaches the disk before it replaces another.
// The test program defines fsync, rename and renameat itself; those take the place of the C
// library's for all code linked into it and pass every call on to the system.
class SyncRecorder {
 public:
  SyncRecorder();
  SyncRecorder(const SyncRecorder&) = delete;
  SyncRecorder& operator=(const SyncRecorder&) = delete;
  ~SyncRecorder();

  std::vector<std::string> events() const;
};

}  // namespace qor::testing
