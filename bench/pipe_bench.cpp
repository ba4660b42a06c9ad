// Round trips through the agent's pipe next to a do-nothing echo server over the same kind of
// socket, and the agent's memory with many idle authenticated connections.
//
//   qor_pipe_bench [--clients N] [--pings M] [--idle K]
//
// Targets: agent p50 round trip at most 1.5 times the echo baseline; K = 1000 idle
// authenticated connections held with less than 64 MiB resident.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_process.h"
#include "echo_server.h"
#include "pipe_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using qor::testing::AgentProcess;
using qor::testing::PipeClient;

// Defaults used when a flag is not given on the command line.
struct Options {
  int clients = 256;
  int pings = 1000;
  int idle = 1000;
};

// Latencies are in microseconds. run_clients fills the first three fields; measure adds the
// server's CPU time per request.
struct Measurement {
  double p50_us = 0;
  double p99_us = 0;
  double requests_per_second = 0;
  double server_cpu_us_per_request = 0;
};

// Reads flag and value pairs. An unknown flag is skipped along with its value, a trailing flag
// without a value is ignored, and atoi turns a non-number into 0.
Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--clients") options.clients = value;
    if (name == "--pings") options.pings = value;
    if (name == "--idle") options.idle = value;
  }
  return options;
}

// Every concurrent client and every idle connection holds a socket in this process, so the soft
// descriptor limit is raised to the hard one. Failures are ignored.
void raise_open_file_limit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

// Each client sends `pings` requests one after another; every round trip is timed.
Measurement run_clients(const std::filesystem::path& socket, const std::optional<std::string>& token,
                        const Options& options) {
  const std::string request = R"({"method":"ping"})";
  std::vector<std::vector<double>> samples(static_cast<std::size_t>(options.clients));
  std::vector<std::jthread> threads;
  const auto started = Clock::now();
  for (int c = 0; c < options.clients; ++c) {
    threads.emplace_back([&, c] {
      PipeClient client = PipeClient::connect(socket);
      // A failed authentication or a missing reply aborts the whole benchmark instead of recording
      // a bad sample.
      if (token && !client.authenticate(*token)) std::abort();
      auto& mine = samples[static_cast<std::size_t>(c)];
      mine.reserve(static_cast<std::size_t>(options.pings));
      for (int i = 0; i < options.pings; ++i) {
        const auto sent = Clock::now();
        client.send_line(request);
        if (!client.read_line()) std::abort();
        mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
      }
    });
  }
  // Clearing the jthreads joins them all, so the elapsed time covers every client's last round
  // trip.
  threads.clear();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  std::vector<double> all;
  for (const auto& mine : samples) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  // Takes the sample at the truncated rank. For example, with 1000 samples and q 0.99, 0.99 * 999
  // = 989.01, which gives index 989.
  const auto at = [&](double q) { return all[static_cast<std::size_t>(q * static_cast<double>(all.size() - 1))]; };
  // Throughput is every completed request divided by the wall time since the first thread was
  // started.
  return {at(0.50), at(0.99), static_cast<double>(all.size()) / seconds};
}

// User plus system time the process has used so far.
double cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name (which may hold spaces) start at the last ')'.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long ticks = 0;
  // The text after ") " begins at field 3 (state). Fields 14 and 15 are user and system time in
  // clock ticks.
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stoull(field);
    if (index == 15) break;
  }
  // Converts ticks to seconds; for example, 250 ticks at 100 ticks per second is 2.5 s.
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs the clients against `server` and adds the server's processor time per request.
Measurement measure(pid_t server, const std::filesystem::path& socket, const std::optional<std::string>& token,
                    const Options& options) {
  const double cpu_before = cpu_seconds(server);
  Measurement measured = run_clients(socket, token, options);
  const double requests = static_cast<double>(options.clients) * static_cast<double>(options.pings);
  // For example, 2 s of extra server CPU over 256 clients x 1000 pings (256000 requests) gives 7.8
  // us per request.
  measured.server_cpu_us_per_request = (cpu_seconds(server) - cpu_before) * 1e6 / requests;
  return measured;
}

long status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Values are in kB. atol skips the spaces after the colon and stops at " kB"; -1 means the
    // field was not found.
    if (line.starts_with(field + ":")) return std::atol(line.c_str() + field.size() + 1);
  }
  return -1;
}

void print_row(const char* name, const Measurement& m) {
  std::printf("%-14s p50 %8.1f us   p99 %8.1f us   %10.0f req/s   server cpu %5.1f us/req\n", name, m.p50_us,
              m.p99_us, m.requests_per_second, m.server_cpu_us_per_request);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  raise_open_file_limit();
  std::printf("%d clients x %d pings; %d idle connections\n", options.clients, options.pings, options.idle);

  AgentProcess agent;  // also provides a private folder for the echo socket
  const auto echo_socket = agent.root() / "echo.sock";
  // The child never returns from run_echo_server, so only the parent continues past this point.
  const pid_t echo_pid = fork();
  if (echo_pid == 0) qor::bench::run_echo_server(echo_socket);
  // Waits until the child's socket accepts a connection before timing starts.
  qor::testing::eventually([&] { return PipeClient::try_connect(echo_socket).has_value(); });
  const Measurement echo = measure(echo_pid, echo_socket, std::nullopt, options);
  // The echo server only ends when killed; waitpid reaps it before the agent starts, so the two do
  // not run side by side.
  kill(echo_pid, SIGKILL);
  waitpid(echo_pid, nullptr, 0);

  agent.start({.environment = {{"QOR_LOG", "info"}}});
  const Measurement measured = measure(agent.pid(), agent.pipe_path(), agent.token(), options);

  // These connections stay open until main returns, so the RSS read below includes all of them.
  std::vector<PipeClient> idle;
  idle.reserve(static_cast<std::size_t>(options.idle));
  for (int i = 0; i < options.idle; ++i) {
    idle.push_back(PipeClient::connect(agent.pipe_path()));
    if (!idle.back().authenticate(agent.token())) std::abort();
  }
  const long idle_rss = status_kib(agent.pid(), "VmRSS");
  // VmHWM is the agent's peak over its whole life, including the ping run above.
  const long peak_rss = status_kib(agent.pid(), "VmHWM");

  print_row("echo baseline", echo);
  print_row("agent", measured);
  // For example, an agent p50 of 45 us against an echo p50 of 30 us gives 1.50.
  const double ratio = measured.p50_us / echo.p50_us;
  std::printf("p50 ratio agent/echo: %.2f (target <= 1.50)\n", ratio);
  std::printf("agent RSS with %d idle authenticated connections: %.1f MiB (target < 64)\n", options.idle,
              static_cast<double>(idle_rss) / 1024.0);
  std::printf("agent peak RSS over the run: %.1f MiB\n", static_cast<double>(peak_rss) / 1024.0);
  return 0;
}
