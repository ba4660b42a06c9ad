#pragma once

#include <memory>
#include <string_view>

namespace qor::platform {

// Ends running programs by executable name, forcefully and without asking them.
class ProcessTerminator {
 public:
  virtual ~ProcessTerminator() = default;

  // Best effort: a name nobody runs, or a tool that fails, is no error. `with_children` also
  // ends the direct children of every matching process.
  virtual void end_all(std::string_view executable_name, bool with_children) = 0;
};

std::unique_ptr<ProcessTerminator> make_system_process_terminator();

}  // namespace qor::platform
