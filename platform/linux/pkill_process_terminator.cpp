#include <sstream>
#include <string>

#include "qor/platform/process_terminator.h"
#include "qor/platform/tool_runner.h"

namespace qor::platform {
namespace {

// Ends processes with pkill/pgrep matched on the exact process name.
class PkillProcessTerminator final : public ProcessTerminator {
 public:
  void end_all(std::string_view executable_name, bool with_children) override {
    const std::string name(executable_name);
    if (with_children) {
      // Children first, while their parents can still be found by name.
      if (auto parents = run_tool("pgrep", {"-x", name}, true); parents) {
        const std::string pids = comma_separated(parents->output);
        if (!pids.empty()) (void)run_tool("pkill", {"-KILL", "-P", pids}, false);
      }
    }
    (void)run_tool("pkill", {"-KILL", "-x", name}, false);
  }

 private:
  static std::string comma_separated(const std::string& lines) {
    std::istringstream in(lines);
    std::string pid;
    std::string joined;
    while (in >> pid) {
      if (!joined.empty()) joined += ',';
      joined += pid;
    }
    return joined;
  }
};

}  // namespace

std::unique_ptr<ProcessTerminator> make_system_process_terminator() {
  return std::make_unique<PkillProcessTerminator>();
}

}  // namespace qor::platform
