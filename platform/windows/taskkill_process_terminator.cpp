/*
 * Implements ProcessTerminator with taskkill.exe, forcing the end of every process with the given
 * image name, and of their child trees on request. Each outcome is dropped, including a failure to
 * run the tool.
 */
#include <string>

#include "qor/platform/process_terminator.h"
#include "qor/platform/tool_runner.h"

namespace qor::platform {
namespace {

// Ends processes by image name with taskkill.exe.
class TaskkillProcessTerminator final : public ProcessTerminator {
 public:
  void end_all(std::string_view executable_name, bool with_children) override {
    // For example, end_all("x.exe", true) runs taskkill.exe /F /T /IM x.exe.
    std::vector<std::string> arguments{"/F"};
    if (with_children) arguments.emplace_back("/T");
    arguments.insert(arguments.end(), {"/IM", std::string(executable_name)});
    (void)run_tool("taskkill.exe", arguments, false);
  }
};

}  // namespace

std::unique_ptr<ProcessTerminator> make_system_process_terminator() {
  return std::make_unique<TaskkillProcessTerminator>();
}

}  // namespace qor::platform
