#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qor/error.h"

namespace qor::platform {

// How a command-line tool ended, and what it printed when that was asked for.
struct ToolOutcome {
  int exit_status = 0;  // the exit code, or 128 + signal number when a signal ended it
  std::string output;   // standard output; empty unless captured
};

// Runs a command-line tool looked up on PATH (so a test can put a stand-in first) and waits for it.
// Standard input is empty; standard output is captured when `capture_output`, else discarded;
// standard error is discarded. Fails when the tool cannot be started.
Result<ToolOutcome> run_tool(std::string_view name, const std::vector<std::string>& arguments, bool capture_output);

}  // namespace qor::platform
