#pragma once

namespace qor::agent::service {

// Runs the agent at the console until Ctrl+C; the exit status of the program.
int run_foreground();

// Runs the agent under the service manager; the exit status of the program.
int run_service();

}  // namespace qor::agent::service
