#pragma once

namespace qor::platform {

// Lifts the soft limit on open files to the hard limit, so that a server with many clients is
// not stopped by a default meant for interactive programs.
void raise_open_file_limit();

// A client that goes away while the server writes to it must end that write with an error, not
// end the server. Programs started later get the default handling back.
void ignore_broken_pipes();

}  // namespace qor::platform
