// The desktop app's agent client next to a minimal client doing the same exchange over the same
// socket, and repeated connect/disconnect cycles through the VPN controller.
//
//   qor_vpn_bench [--round-trips N] [--cycles M]
//
// Targets: the agent client's p50 round trip (open, auth, one request, close) at most 1.3 times the
// minimal client's; M = 100 cycles against the real agent, the fake tunnel program and the dev
// backend with no growth in open files, threads or resident memory.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent_world.h"
#include "app/providers/provider_container.h"
#include "app/providers/vpn_providers.h"
#include "async_test.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "core/vpn/agent_exchange.h"
#include "core/vpn/agent_worker.h"
#include "dev_backend.h"
#include "process_footprint.h"
#include "test_doubles.h"

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;
using namespace qor::client;
using qor::bench::Footprint;
using qor::bench::footprint;
using qor::bench::printFootprint;

struct Options {
  int roundTrips = 2000;
  int cycles = 100;
};

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--round-trips") options.roundTrips = value;
    if (name == "--cycles") options.cycles = value;
  }
  return options;
}

double percentile(std::vector<double> samples, double share) {
  std::sort(samples.begin(), samples.end());
  return samples[static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1))];
}

std::string readToken(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string token;
  in >> token;
  return token;
}

// The baseline: the same exchange with blocking socket calls and nothing else.
class MinimalClient {
 public:
  MinimalClient(std::filesystem::path socket, std::string token) : _socket(std::move(socket)), _token(std::move(token)) {}

  bool roundTrip() {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, _socket.c_str(), sizeof(address.sun_path) - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ok = ok && send(fd, R"({"id":"auth","method":"auth","params":{"token":")" + _token + "\"}}\n") &&
         nlohmann::json::parse(readLine(fd)).value("ok", false);
    ok = ok && send(fd, R"({"id":"1","method":"update.status"})"
                        "\n") &&
         nlohmann::json::parse(readLine(fd)).value("ok", false);
    ::close(fd);
    return ok;
  }

 private:
  static bool send(int fd, const std::string& line) {
    return ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  }
  static std::string readLine(int fd) {
    std::string line;
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) return line;
      line.append(chunk, static_cast<std::size_t>(got));
      if (const auto end = line.find('\n'); end != std::string::npos) return line.substr(0, end);
    }
  }

  std::filesystem::path _socket;
  std::string _token;
};

double microsecondsSince(SteadyClock::time_point started) {
  return std::chrono::duration<double, std::micro>(SteadyClock::now() - started).count();
}

// One trip to an agent worker and back with nothing to do: the price of not blocking the UI thread.
QCoro::Task<double> timedWorkerHop(AgentWorkerThreads& threads) {
  const auto started = SteadyClock::now();
  AgentWorkerCall hop(threads, [] { return true; });
  co_await hop;
  co_return microsecondsSince(started);
}

QCoro::Task<double> timedAgentClientCall(AgentClient& client) {
  const auto started = SteadyClock::now();
  const auto status = co_await client.updateStatus();
  if (!std::holds_alternative<AgentOk<nlohmann::json>>(status)) std::abort();
  co_return microsecondsSince(started);
}

void compareRoundTrips(qor::client::testing::AgentWorld& world, int count) {
  NetworkLog log;
  AgentClient client(world.endpoint(), AgentTiming{}, log);
  AgentWorkerThreads hopThreads;
  MinimalClient minimal(world.endpoint().pipe, readToken(*world.endpoint().tokenFile));
  // The agent client's own exchange code, run inline (blocking) for comparison only.
  const AgentExchange inlineExchange{.pipe = world.endpoint().pipe,
                                     .token = readToken(*world.endpoint().tokenFile),
                                     .requestLine = R"({"id":"1","method":"update.status"})",
                                     .openDeadline = 5s,
                                     .openRetryPause = 100ms};
  std::vector<double> clientSamples, minimalSamples, inlineSamples, hopSamples;
  // Interleaved, so all see the same machine.
  qor::client::testing::runAsync(
      [&]() -> QCoro::Task<void> {
        for (int i = 0; i < count; ++i) {
          clientSamples.push_back(co_await timedAgentClientCall(client));
          auto started = SteadyClock::now();
          if (!minimal.roundTrip()) std::abort();
          minimalSamples.push_back(microsecondsSince(started));
          started = SteadyClock::now();
          if (!inlineExchange.run()) std::abort();
          inlineSamples.push_back(microsecondsSince(started));
          hopSamples.push_back(co_await timedWorkerHop(hopThreads));
        }
      },
      std::chrono::minutes(10));
  const double clientP50 = percentile(clientSamples, 0.5);
  const double minimalP50 = percentile(minimalSamples, 0.5);
  std::printf("round trip (open, auth, update.status, close), %d each:\n", count);
  std::printf("  agent client     p50 %8.1f us   p99 %8.1f us\n", clientP50, percentile(clientSamples, 0.99));
  std::printf("  minimal client   p50 %8.1f us   p99 %8.1f us\n", minimalP50, percentile(minimalSamples, 0.99));
  std::printf("  its exchange run inline (blocking, for comparison)  p50 %8.1f us\n", percentile(inlineSamples, 0.5));
  std::printf("  worker hop alone (to a worker and back)             p50 %8.1f us\n", percentile(hopSamples, 0.5));
  std::printf("  p50 ratio: %.2f (target <= 1.30)\n", clientP50 / minimalP50);
}

QCoro::Task<bool> cycle(VpnController& vpn, const NetworkLog& log) {
  co_await vpn.connect();
  const bool connected = std::holds_alternative<VpnConnected>(vpn.state());
  if (const auto* error = std::get_if<VpnError>(&vpn.state())) {
    std::printf("  connect failed: %s\n", error->message.toStdString().c_str());
    for (const auto& entry : log.entries()) {
      if (entry.level == NetworkLogLevel::error) std::printf("    %s\n", entry.message.toStdString().c_str());
    }
  }
  co_await vpn.disconnect();
  co_return connected && std::holds_alternative<VpnIdle>(vpn.state());
}

void repeatCycles(qor::client::testing::AgentWorld& world, int cycles) {
  using qor::client::testing::DevBackend;
  const QString code = QStringLiteral("QOR-BNCH-MNTH-KEY2");
  const auto backend =
      DevBackend::start({.seed = nlohmann::json{{"keys", {{{"code", code.toStdString()}}}}}, .arguments = {"--quiet"}});
  if (!backend) {
    std::printf("cycles: the dev backend is not part of this build\n");
    return;
  }
  ProviderOverrides overrides;
  overrides.settings = backend->settings();
  overrides.secureStore = std::make_shared<MemorySecureStore>();
  overrides.preferencesStore = std::make_shared<MemoryPreferencesStore>();
  overrides.machineId = std::make_shared<qor::client::testing::FixedMachineId>(QStringLiteral("bench-machine"));
  overrides.vpn.agentEndpoint = world.endpoint();
  // The dev backend serves each connection on one of eight threads and holds a long poll the client
  // gave up on until its wait ends: short polls keep a cycle a second from using them all up.
  VpnTiming timing;
  timing.watchdog.waitSeconds = 2;
  overrides.vpn.vpnTiming = timing;
  ProviderContainer app(std::move(overrides));
  VpnController& vpn = app.vpn().vpnControllerProvider();

  int failures = 0;
  Footprint start;
  std::printf("%d connect/disconnect cycles through the VPN controller; footprint every 25:\n", cycles);
  qor::client::testing::runAsync(
      [&]() -> QCoro::Task<void> {
        const QString fingerprint = app.deviceFingerprint().compute();
        co_await app.accessRedeemControllerProvider().redeem(code, fingerprint);
        // One cycle first: what is made once (pools, connections, caches) is not growth.
        if (!co_await cycle(vpn, app.networkLog())) ++failures;
        start = footprint();
        printFootprint("start", start);
        for (int i = 1; i <= cycles; ++i) {
          if (!co_await cycle(vpn, app.networkLog())) ++failures;
          // A leak grows with every cycle; a cache or the bounded log settles.
          if (i % 25 == 0 && i < cycles) printFootprint(QByteArray::number(i).constData(), footprint());
        }
      },
      std::chrono::minutes(30));
  const Footprint end = footprint();
  printFootprint("end", end);
  std::printf("  %d cycles failed\n", failures);
  std::printf("  growth: RSS %+ld KiB, heap in use %+ld KiB, threads %+ld, open fds %+ld\n",
              end.rssKiB - start.rssKiB, end.heapKiB - start.heapKiB, end.threads - start.threads,
              end.openFiles - start.openFiles);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  if (!qor::client::testing::AgentWorld::available()) {
    std::printf("the agent or the fake tunnel program is not part of this build\n");
    return 1;
  }
  qor::client::testing::ensureApplication();
  // The developer copy of every log line would measure the terminal.
  QLoggingCategory::setFilterRules(QStringLiteral("qor.client.debug=false"));
  qor::client::testing::AgentWorld world;
  world.start();
  compareRoundTrips(world, options.roundTrips);
  repeatCycles(world, options.cycles);
  return 0;
}
