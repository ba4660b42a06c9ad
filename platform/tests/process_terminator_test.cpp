#include "qor/platform/process_terminator.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "temp_dir.h"

namespace qor::platform {
namespace {

using namespace std::chrono_literals;

// Runs `program` (a copy of a system program under another name) with `arguments`.
pid_t start(const std::filesystem::path& program, std::vector<std::string> arguments) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

void copy_program(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(from, to);
}

// Gone, or ended and waiting only to be reaped by someone else.
bool has_ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  return line.substr(line.rfind(')') + 2, 1) == "Z";
}

class ProcessTerminatorTest : public ::testing::Test {
 protected:
  ~ProcessTerminatorTest() override {
    for (const pid_t pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  pid_t run(const std::filesystem::path& program, std::vector<std::string> arguments) {
    return children_.emplace_back(start(program, std::move(arguments)));
  }

  // How our child ended: the signal that ended it, 0 while it runs on.
  int ended_by(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 250; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(children_, pid);
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return 0;
  }

  testing::TempDir root_;
  std::vector<pid_t> children_;
};

TEST_F(ProcessTerminatorTest, EndsTheInstallationsProgramsAndTheirChildrenAndNothingElse) {
  const auto install = root_.path() / "install";
  const auto elsewhere = root_.path() / "elsewhere";
  // The app, which has started a program from outside (as the legacy tunnel is), and the agent.
  copy_program("/bin/sh", install / "qor_client");
  copy_program("/bin/sleep", install / "agent" / "QOR.Agent");
  // Someone else's program by the same name, and one in a folder that merely starts alike.
  copy_program("/bin/sleep", elsewhere / "qor_client");
  copy_program("/bin/sleep", root_.path() / "install-old" / "qor_client");

  const auto child_pid_file = root_.path() / "child.pid";
  const pid_t client = run(install / "qor_client", {"-c", "sleep 600 & echo $! > '" + child_pid_file.string() + "'; wait"});
  const pid_t agent = run(install / "agent" / "QOR.Agent", {"600"});
  const pid_t other = run(elsewhere / "qor_client", {"600"});
  const pid_t neighbour = run(root_.path() / "install-old" / "qor_client", {"600"});
  pid_t grandchild = 0;
  for (int i = 0; i < 250 && grandchild == 0; ++i) {
    std::ifstream(child_pid_file) >> grandchild;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GT(grandchild, 0);

  make_system_process_terminator()->end_programs_in(install / "");

  EXPECT_EQ(ended_by(client), SIGKILL);
  EXPECT_EQ(ended_by(agent), SIGKILL);
  bool grandchild_ended = false;
  for (int i = 0; i < 250 && !grandchild_ended; ++i) {
    grandchild_ended = has_ended(grandchild);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(grandchild_ended) << "the app's child runs on";
  EXPECT_FALSE(has_ended(other));
  EXPECT_FALSE(has_ended(neighbour));
}

}  // namespace
}  // namespace qor::platform
