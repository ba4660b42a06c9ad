#pragma once

namespace qor::agent::service {

// Runs the agent at the console until Ctrl+C; the exit status of the program: 0 after a stop that
// was asked for, 1 after a failure the agent stopped for.
int run_foreground();

// Runs the agent under the service manager; the exit status of the program, as in run_foreground().
int run_service();

}  // namespace qor::agent::service
