#include "qor/platform/process_setup.h"

namespace qor::platform {

// Handles have no per-process soft limit here.
void raise_open_file_limit() {}

// A write to a pipe whose reader has gone fails with an error; no signal ends the process.
void ignore_broken_pipes() {}

}  // namespace qor::platform
