/*
 * Starts the dev backend binary as a child process with stdout and stderr in one file inside a
 * private temp folder. It learns the server's origin and CA path by polling that file for the
 * "listening on ", "ca-file " and "admin api " lines. stop() sends SIGTERM, falls back to SIGKILL
 * after a limit, and reaps the child; the destructor calls it, so a constructed BackendProcess
 * ends its server when it goes out of scope. run() serves commands that exit by themselves, and
 * the free helpers build requests and read JSON answers for the tests.
 */
#include "backend_process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qor::dev_backend::testing {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(15);
constexpr auto kStopLimit = std::chrono::seconds(10);
constexpr auto kPollStep = std::chrono::milliseconds(20);

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// argv points into argv_text's buffers, so argv_text must live until posix_spawn returns. argv[0]
// is the compiled-in executable path, used as is with no PATH search.
pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& out_file) {
  std::vector<std::string> argv_text{QOR_DEV_BACKEND_EXE};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opening the file on fd 1 must come before the dup2 onto fd 2, so both streams share one file;
  // O_TRUNC empties output from an earlier run.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno; any nonzero value is treated as
  // failure.
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + std::string(QOR_DEV_BACKEND_EXE));
  return pid;
}

// The exit code once the process has ended within `limit`, else none.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
  // The do-while checks at least once, so a zero limit is a single non-blocking check. waitpid
  // with WNOHANG returns 0 while the child runs; a child ended by a signal reports -1.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(kPollStep);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

// The text after `prefix` on the line that starts with it.
std::optional<std::string> line_value(const std::string& output, const std::string& prefix) {
  // Only the first occurrence is looked at, and it must start the text or follow a newline.
  const auto start = output.find(prefix);
  if (start == std::string::npos || (start != 0 && output[start - 1] != '\n')) return std::nullopt;
  const auto end = output.find('\n', start);
  if (end == std::string::npos) return std::nullopt;
  return output.substr(start + prefix.size(), end - start - prefix.size());
}

}  // namespace

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "qor-dev-backend-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder for the owner only.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error_code overload keeps the destructor from throwing.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

BackendProcess::BackendProcess(Config config) {
  // Clients here hang up on streams mid-answer; a write to such a socket must fail, not kill the test.
  signal(SIGPIPE, SIG_IGN);
  // temp_ is declared first, so it exists here. The default state folder lies inside it and is
  // removed with it, while a given one outlives this object.
  state_dir_ = config.state_dir.value_or(temp_.path() / "state");
  // Port 0 lets the server pick a free port, which it reports on the "listening on " line.
  std::vector<std::string> args{"--port", "0", "--state-dir", state_dir_.string()};
  if (!config.https) args.emplace_back("--http");
  if (config.seed) {
    const auto seed_file = temp_.path() / "seed.json";
    std::ofstream(seed_file) << config.seed->dump(2);
    args.insert(args.end(), {"--seed", seed_file.string()});
  }
  args.insert(args.end(), config.args.begin(), config.args.end());
  pid_ = spawn(args, temp_.path() / "output.txt");

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = output();
    const auto listening = line_value(text, "listening on ");
    // Waiting for the admin line guarantees the ca-file line, printed earlier, is already in the
    // output; an HTTP server prints none, leaving ca_file_ empty.
    const auto admin = line_value(text, "admin api ");  // printed after the CA line
    if (listening && admin) {
      origin_ = *listening;
      if (const auto ca = line_value(text, "ca-file ")) ca_file_ = *ca;
      return;
    }
    // A zero-limit check catches a server that quit early, so the test fails with its output
    // instead of waiting out the full limit.
    if (const auto code = wait_for_exit(pid_, std::chrono::milliseconds(0))) {
      pid_ = -1;
      throw std::runtime_error("the server exited with " + std::to_string(*code) + ":\n" + text);
    }
    std::this_thread::sleep_for(kPollStep);
  }
  // A throwing constructor never reaches the destructor, so the child is stopped here before the
  // throw.
  stop();
  throw std::runtime_error("the server did not report its address:\n" + output());
}

BackendProcess::~BackendProcess() { stop(); }

int BackendProcess::stop() {
  if (pid_ <= 0) return -1;
  // Clearing pid_ first makes a second call, e.g. the destructor after an explicit stop(), return
  // -1 without signalling.
  const pid_t pid = std::exchange(pid_, -1);
  kill(pid, SIGTERM);
  if (const auto code = wait_for_exit(pid, kStopLimit)) return *code;
  kill(pid, SIGKILL);
  // The blocking waitpid reaps the killed child.
  waitpid(pid, nullptr, 0);
  return -1;
}

std::string BackendProcess::output() const { return read_file(temp_.path() / "output.txt"); }

// The CA is set only when one was reported, i.e. over HTTPS; plain HTTP clients get no
// verification settings.
std::unique_ptr<httplib::Client> BackendProcess::client(std::chrono::seconds read_timeout) const {
  auto client = std::make_unique<httplib::Client>(origin_);
  if (!ca_file_.empty()) {
    client->set_ca_cert_path(ca_file_.c_str());
    client->enable_server_certificate_verification(true);
  }
  client->set_connection_timeout(std::chrono::seconds(5));
  client->set_read_timeout(read_timeout);
  return client;
}

ProcessResult BackendProcess::run(const std::vector<std::string>& args) {
  TempFolder temp;
  const auto out_file = temp.path() / "output.txt";
  const pid_t pid = spawn(args, out_file);
  ProcessResult result;
  // On timeout the child is killed and exit_code keeps its -1 default; the output is read before
  // the temp folder is removed on return.
  if (const auto code = wait_for_exit(pid, kStopLimit)) {
    result.exit_code = *code;
  } else {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  result.output = read_file(out_file);
  return result;
}

Json json_of(const httplib::Result& result) {
  if (!result) {
    ADD_FAILURE() << "request failed: " << httplib::to_string(result.error());
    return Json();
  }
  // Parsing without exceptions yields a discarded value on bad input. ADD_FAILURE does not stop
  // the test, so the caller still gets that value.
  Json body = Json::parse(result->body, nullptr, false);
  if (body.is_discarded()) ADD_FAILURE() << "not JSON (status " << result->status << "): " << result->body;
  return body;
}

httplib::Headers signed_in(const std::string& access_token, const std::string& fingerprint) {
  return {{"Authorization", "Bearer " + access_token}, {"X-Device-Fingerprint", fingerprint}};
}

// E.g. 'a' gives 64 'a' characters; the result is hex only when seed is a hex digit.
std::string fingerprint(char seed) { return std::string(64, seed); }

}  // namespace qor::dev_backend::testing
