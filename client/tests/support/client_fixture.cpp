/*
 * Builds a ProviderContainer against a freshly started dev backend, with in-memory stores, a
 * shifted clock and short timings shared by every container the fixture makes. restart() swaps the
 * container while keeping the backend and the stores, so state persisted by one container is
 * visible to the next; signing in goes through the real redeem flow.
 */
#include "client_fixture.h"

#include "async_test.h"

namespace qor::client::testing {

AccessTiming ClientFixture::fastTiming() {
  // Readiness gives up after 40 × 10 ms = 400 ms.
  return AccessTiming{.readinessAttempts = 40,
                      .readinessInterval = std::chrono::milliseconds(10),
                      .loginPollInterval = std::chrono::milliseconds(20),
                      .keyWatcherPeriod = std::chrono::milliseconds(30)};
}

void ClientFixture::startBackend(nlohmann::json seed, QStringList arguments) {
  ensureApplication();
  backend = DevBackend::start(DevBackend::Options{std::move(seed), std::move(arguments)});
  // GTEST_SKIP only returns from this helper, so callers must check backend before going on.
  if (!backend) GTEST_SKIP() << "the development backend is not part of this build";
  restart(std::nullopt);
}

void ClientFixture::restart(std::optional<PersistedSession> restored, std::optional<AccessBinding> binding) {
  // The old container is destroyed before the new one is built over the same stores.
  app.reset();
  ProviderOverrides overrides;
  overrides.settings = backend->settings();
  overrides.timing = fastTiming();
  overrides.clock = clock;
  overrides.machineId = std::make_shared<FixedMachineId>(QStringLiteral("4c4c4544-0042-3510-8052-b2c04f4e3232"));
  overrides.secureStore = secure;
  overrides.preferencesStore = preferences;
  overrides.restoredSession = std::move(restored);
  overrides.accessBinding = binding;
  overrides.urlOpener = opener;
  overrides.vpn = vpnOverrides;
  overrides.updates = updateOverrides;
  overrides.desktop = desktopOverrides;
  app = std::make_unique<ProviderContainer>(std::move(overrides));
}

void ClientFixture::startSignedIn(const QString& code, QStringList arguments) {
  startBackend(nlohmann::json{{"keys", nlohmann::json::array({{{"code", code.toStdString()}, {"plan", "monthly"}}})}},
               std::move(arguments));
  // Stops here when the backend was skipped, since there is no container to sign in with.
  if (!backend) return;
  runAsync([&]() -> QCoro::Task<void> { EXPECT_TRUE(co_await signInWithCode(code)); });
}

QCoro::Task<bool> ClientFixture::signInWithCode(QString code) {
  auto& controller = app->accessRedeemControllerProvider();
  co_await controller.redeem(code, app->deviceFingerprint().compute());
  co_return std::holds_alternative<RedeemEnrolled>(controller.phase());
}

QCoro::Task<std::optional<PersistedSession>> ClientFixture::restartSignedIn(QString code) {
  if (!co_await signInWithCode(code)) co_return std::nullopt;
  const auto stored = co_await app->sessionStoreProvider().load();
  // Both layers must be present: the load result and the session inside it.
  if (!stored || !*stored) co_return std::nullopt;
  restart(**stored, AccessBinding::activeWithoutDetails());
  co_return **stored;
}

QCoro::Task<bool> ClientFixture::faultsTaken() {
  // Polls the admin faults list up to 500 times, 10 ms apart, so it waits at least 5 s before
  // giving up.
  for (int attempt = 0; attempt < 500; ++attempt) {
    const auto pending = co_await backend->admin("GET", QStringLiteral("/faults"));
    if (pending.value("items", nlohmann::json::array()).empty()) co_return true;
    co_await settle(std::chrono::milliseconds(10));
  }
  co_return false;
}

}  // namespace qor::client::testing
