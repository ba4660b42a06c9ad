// What a connected desktop app costs while nobody looks at it: the window hidden (here: never
// made), the tunnel up through the real agent (foreground mode, fake tunnel program) and the dev
// backend, the app's own timers running as shipped (health checks, the bundle watchdog's long poll).
//
//   qor_idle_bench [--seconds N]      (default 600)
//
// Targets: below 0.5 % of one core (0.3 CPU seconds per minute) and no growth of resident memory.
#include <sys/resource.h>

#include <QLoggingCategory>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent_world.h"
#include "app/providers/provider_container.h"
#include "app/providers/vpn_providers.h"
#include "async_test.h"
#include "core/state/sleep_for.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "dev_backend.h"
#include "process_footprint.h"
#include "test_doubles.h"

namespace {

using namespace std::chrono_literals;
using namespace qor::client;
using qor::bench::footprint;
using qor::bench::printFootprint;

int parseSeconds(int argc, char** argv) {
  int seconds = 600;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--seconds") seconds = std::atoi(argv[i + 1]);
  }
  return seconds > 0 ? seconds : 600;
}

// User and system CPU time of this process so far.
double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& value) { return static_cast<double>(value.tv_sec) + value.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = parseSeconds(argc, argv);
  if (!qor::client::testing::AgentWorld::available()) {
    std::printf("the agent or the fake tunnel program is not part of this build\n");
    return 1;
  }
  qor::client::testing::ensureApplication();
  // The developer copy of every log line would measure the terminal.
  QLoggingCategory::setFilterRules(QStringLiteral("qor.client.debug=false"));
  qor::client::testing::AgentWorld world;
  world.start();

  using qor::client::testing::DevBackend;
  const QString code = QStringLiteral("QOR-IDLE-MNTH-KEY2");
  const auto backend =
      DevBackend::start({.seed = nlohmann::json{{"keys", {{{"code", code.toStdString()}}}}}, .arguments = {"--quiet"}});
  if (!backend) {
    std::printf("the dev backend is not part of this build\n");
    return 1;
  }
  ProviderOverrides overrides;
  overrides.settings = backend->settings();
  overrides.secureStore = std::make_shared<MemorySecureStore>();
  overrides.preferencesStore = std::make_shared<MemoryPreferencesStore>();
  overrides.machineId = std::make_shared<qor::client::testing::FixedMachineId>(QStringLiteral("bench-machine"));
  overrides.vpn.agentEndpoint = world.endpoint();
  ProviderContainer app(std::move(overrides));
  VpnController& vpn = app.vpn().vpnControllerProvider();

  bool connected = false;
  bool stayedConnected = true;
  std::printf("idle while connected for %d s, window hidden:\n", seconds);
  qor::client::testing::runAsync(
      [&]() -> QCoro::Task<void> {
        const QString fingerprint = app.deviceFingerprint().compute();
        co_await app.accessRedeemControllerProvider().redeem(code, fingerprint);
        co_await vpn.connect();
        connected = std::holds_alternative<VpnConnected>(vpn.state());
        if (!connected) co_return;
        // What connecting leaves behind settles first: the first check, the watchdog's baseline.
        co_await sleepFor(10s);
        const auto start = footprint();
        const double cpuAtStart = cpuSeconds();
        printFootprint("start", start);
        double cpuAtMinute = cpuAtStart;
        for (int elapsed = 60; elapsed <= seconds; elapsed += 60) {
          co_await sleepFor(60s);
          const double now = cpuSeconds();
          std::printf("  minute %2d: %.4f CPU s   RSS %ld KiB\n", elapsed / 60, now - cpuAtMinute, footprint().rssKiB);
          std::fflush(stdout);
          cpuAtMinute = now;
          stayedConnected = stayedConnected && std::holds_alternative<VpnConnected>(vpn.state());
        }
        if (const int rest = seconds % 60; rest > 0) co_await sleepFor(std::chrono::seconds(rest));
        const double cpu = cpuSeconds() - cpuAtStart;
        const auto end = footprint();
        printFootprint("end", end);
        const double minutes = seconds / 60.0;
        std::printf("  CPU: %.4f s in %.1f min = %.4f CPU s per minute = %.3f %% of one core (target < 0.5 %%)\n", cpu,
                    minutes, cpu / minutes, 100.0 * cpu / seconds);
        std::printf("  RSS: %ld KiB at start, %ld KiB at end (%+ld KiB); heap in use %+ld KiB\n", start.rssKiB,
                    end.rssKiB, end.rssKiB - start.rssKiB, end.heapKiB - start.heapKiB);
        co_await vpn.disconnect();
      },
      std::chrono::seconds(seconds) + 5min);
  if (!connected) {
    std::printf("connect failed\n");
    return 1;
  }
  std::printf("  stayed connected: %s\n", stayedConnected ? "yes" : "no");
  return 0;
}
