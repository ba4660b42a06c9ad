#include "agent_world.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "async_test.h"
#include "pipe_client.h"

namespace qor::client::testing {
namespace {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The state letter follows the last ')' and a space; rfind is used because the command name in
// parentheses may itself hold ')'. For "1234 (sing-box) S ...", ')' is at 14 and index 16 holds
// 'S', so the process is alive. Zombie (Z) and dead (X) count as gone, and a missing stat file
// reads as empty, giving false.
bool processAlive(int pid) {
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  const auto at = stat.rfind(')');
  return at != std::string::npos && at + 2 < stat.size() && stat[at + 2] != 'Z' && stat[at + 2] != 'X';
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

bool AgentWorld::available() {
#if defined(QOR_FAKE_SINGBOX)
  return std::filesystem::exists(qor::testing::AgentProcess::binary()) && std::filesystem::exists(QOR_FAKE_SINGBOX);
#else
  return false;
#endif
}

// On false `slot` is left as it was; the application exists before the constructor rewrites PATH.
bool AgentWorld::startIn(std::optional<AgentWorld>& slot) {
  if (!available()) return false;
  ensureApplication();
  slot.emplace();
  slot->start();
  return true;
}

AgentWorld::AgentWorld() : _standIns(_agent.root() / "bin") {
  std::filesystem::create_directories(_standIns);
  setInstalled(true);
  _writeStandIn();
  const char* path = std::getenv("PATH");
  _savedPath = path ? path : "/usr/bin:/bin";
  ::setenv("PATH", (_standIns.string() + ":" + _savedPath).c_str(), 1);
}

AgentWorld::~AgentWorld() {
  ::setenv("PATH", _savedPath.c_str(), 1);
  std::istringstream pids(readText(_standIns / "started.pids"));
  for (int pid = 0; pids >> pid;) {
    ::kill(pid, SIGKILL);
    for (int i = 0; i < 250 && processAlive(pid); ++i) ::usleep(20'000);
  }
}

// The script logs its arguments to calls, then matches " $* " padded with spaces, so " show "
// matches only a whole argument. On start it exits 5 when start-fails exists, returns at once when
// start-records-only exists, and otherwise launches an agent in the background, records its pid,
// and polls up to 100 × 0.1 s until the token file changes or the agent has exited.
void AgentWorld::_writeStandIn() {
  const auto script = _standIns / "systemctl";
  std::ofstream out(script);
  out << "#!/bin/sh\n"
      << "echo \"$*\" >> " << quoted(_standIns / "calls") << "\n"
      << "case \" $* \" in\n"
      << "  *\" show \"*) cat " << quoted(_standIns / "loadstate") << " ;;\n"
      // The installed agent's service: stopping it ends that agent.
      << "  *\" stop \"*) [ -f " << quoted(_standIns / "agent.pid") << " ] && kill -TERM $(cat "
      << quoted(_standIns / "agent.pid") << ") ;;\n"
      << "  *\" is-active \"*) pid=$(cat " << quoted(_standIns / "agent.pid") << " 2>/dev/null)\n"
      << "    if [ -n \"$pid\" ] && kill -0 \"$pid\" 2>/dev/null && ! grep -q '^State:.Z' /proc/$pid/status; then\n"
      << "      echo active; else echo inactive; exit 3; fi ;;\n"
      << "  *\" start \"*)\n"
      << "    if [ -f " << quoted(_standIns / "start-fails") << " ]; then echo 'Job failed.'; exit 5; fi\n"
      << "    if [ -f " << quoted(_standIns / "start-records-only") << " ]; then exit 0; fi\n"
      << "    before=$(cat " << quoted(_agent.token_file()) << " 2>/dev/null)\n"
      << "    PROGRAMDATA=" << quoted(_agent.program_data()) << " QOR_AGENT_PIPE=" << quoted(_agent.pipe_path())
      << " QOR_SESSION_TABLE=" << quoted(_agent.root() / "sessions.json") << " QOR_SINGBOX_EXE=" << QOR_FAKE_SINGBOX
      << " QOR_FILTER_ENGINE=memory NO_COLOR=1 " << quoted(qor::testing::AgentProcess::binary())
      << " --foreground >> " << quoted(_standIns / "started-agent.out") << " 2>&1 &\n"
      << "    started=$!\n"
      << "    echo $started >> " << quoted(_standIns / "started.pids") << "\n"
      // Like the real tool with a notify service: back once the agent is ready, which is after it
      // has issued its tokens (or has ended).
      << "    for i in $(seq 100); do\n"
      << "      [ \"$(cat " << quoted(_agent.token_file()) << " 2>/dev/null)\" != \"$before\" ] && break\n"
      << "      kill -0 $started 2>/dev/null || break\n"
      << "      sleep 0.1\n"
      << "    done ;;\n"
      << "esac\n"
      << "exit 0\n";
  // Closed before chmod so the whole script is on disk before anything can run it.
  out.close();
  ::chmod(script.c_str(), 0755);
}

// The agent is copied over any earlier one, and the fake qor_client only appends a line to the
// journal. agent.pid is written after start() because the pid exists only then.
void AgentWorld::startInstalled(const std::filesystem::path& agent) {
  const auto installed = installFolder() / "agent" / "QOR.Agent";
  std::filesystem::create_directories(installed.parent_path());
  std::filesystem::copy_file(agent, installed, std::filesystem::copy_options::overwrite_existing);
  std::ofstream(installFolder() / "qor_client") << "#!/bin/sh\necho 'old client' >> " << quoted(root() / "journal")
                                                  << "\n";
  ::chmod((installFolder() / "qor_client").c_str(), 0755);
  // The updater's service start is only recorded: the new "agent" of a test release is no program.
  std::ofstream(_standIns / "start-records-only") << "\n";
  _agent.use_executable(installed);
  start();
  std::ofstream(_standIns / "agent.pid") << _agent.pid() << "\n";
}

QStringList AgentWorld::journal() const {
  return QString::fromStdString(readText(root() / "journal")).split(u'\n', Qt::SkipEmptyParts);
}

void AgentWorld::start() {
  _agent.start(qor::testing::AgentProcess::Options{
      .service_mode = false,
      .environment = {{"QOR_SINGBOX_EXE", QOR_FAKE_SINGBOX}, {"QOR_FILTER_ENGINE", "memory"}},
      .wait_for_pipe = true,
      .launcher = {}});
}

void AgentWorld::stop() { _agent.stop(SIGTERM); }

void AgentWorld::setInstalled(bool installed) {
  std::ofstream(_standIns / "loadstate") << (installed ? "loaded\n" : "not-found\n");
}

void AgentWorld::setStartFails(bool fails) {
  if (fails) {
    std::ofstream(_standIns / "start-fails") << "\n";
  } else {
    std::filesystem::remove(_standIns / "start-fails");
  }
}

QStringList AgentWorld::systemctlCalls() const {
  return QString::fromStdString(readText(_standIns / "calls")).split(u'\n', Qt::SkipEmptyParts);
}

AgentEndpoint AgentWorld::endpoint() const {
  return AgentEndpoint{.pipe = _agent.pipe_path(),
                       .tokenFile = _agent.token_file(),
                       .logFolder = _agent.program_data() / "QOR" / "logs"};
}

// Returns JSON null when the token is refused.
nlohmann::json AgentWorld::state() const {
  auto connection = qor::testing::PipeClient::connect(_agent.pipe_path());
  if (!connection.authenticate(_agent.token())) return nullptr;
  return connection.request(nlohmann::json{{"method", "state"}})["result"];
}

std::string AgentWorld::agentLog() const { return _agent.output() + readText(_standIns / "started-agent.out"); }

// Only purely numeric /proc entries are processes, which also makes stoi below safe.
std::vector<int> AgentWorld::runningTunnelPrograms() const {
  std::vector<int> running;
  const std::string fake = std::filesystem::path(QOR_FAKE_SINGBOX).filename().string();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string command = readText(entry.path() / "cmdline");
    // Only the tunnel programs of this world: their configuration lives in its data folder.
    if (command.find(fake) == std::string::npos || command.find(_agent.program_data().string()) == std::string::npos) {
      continue;
    }
    // A matching process may be a zombie, so it is counted only while still alive.
    if (processAlive(std::stoi(name))) running.push_back(std::stoi(name));
  }
  return running;
}

}  // namespace qor::client::testing
