#pragma once

namespace qor::platform {

// Lifts the soft limit on open files to the hard limit, so that a server with many clients is
// not stopped by a default meant for interactive programs.
void raise_open_file_limit();

}  // namespace qor::platform
