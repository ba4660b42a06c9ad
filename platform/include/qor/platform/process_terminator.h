#pragma once

#include <filesystem>
#include <memory>

namespace qor::platform {

// Ends the running programs of one installation, forcefully and without asking them.
class ProcessTerminator {
 public:
  virtual ~ProcessTerminator() = default;

  // Ends every process whose program file lies in `folder` (at any depth), whoever runs it, and
  // every process descended from one, except the caller itself. Programs of the same name
  // elsewhere are left alone. Best effort: a process that cannot be looked at or ended is left.
  virtual void end_programs_in(const std::filesystem::path& folder) = 0;
};

std::unique_ptr<ProcessTerminator> make_system_process_terminator();

}  // namespace qor::platform
