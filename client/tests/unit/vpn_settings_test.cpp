/*
 * Checks that hydrating the VPN settings replaces each provider's built-in value with the one read
 * from the preferences store. In-memory stores are used, so the test decides exactly what
 * hydration reads.
 */
#include <gtest/gtest.h>

#include "app/providers/provider_container.h"
#include "app/providers/vpn_providers.h"
#include "async_test.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "qt_print.h"

namespace qor::client {
namespace {

// The container takes its stores through ProviderOverrides, so writing into `preferences` directly
// controls what hydrateSettings() finds.
TEST(VpnSettings, HydrationReplacesEachBuiltInValueWithTheStoredOne) {
  testing::ensureApplication();
  auto preferences = std::make_shared<MemoryPreferencesStore>();
  ProviderOverrides overrides;
  overrides.preferencesStore = preferences;
  overrides.secureStore = std::make_shared<MemorySecureStore>();
  ProviderContainer app(std::move(overrides));
  VpnProviders& vpn = app.vpn();

  // Built in: agent, TUN, kill switch on, REALITY, automatic region.
  EXPECT_EQ(vpn.vpnBackendProvider().value(), VpnBackend::qorAgent);
  EXPECT_EQ(vpn.vpnModeProvider().value(), SingboxMode::tun);
  EXPECT_TRUE(vpn.killSwitchProvider().value());
  EXPECT_EQ(vpn.transportPreferenceProvider().value(), TransportPreference::reality);
  EXPECT_EQ(vpn.regionPreferenceProvider().value(), QStringLiteral("auto"));

  // Nothing stored: the stored-value defaults, which differ for the mode.
  vpn.vpnControllerProvider().hydrateSettings();
  // Only the mode changes here, from tun to systemProxy. This shows that hydrating with empty
  // storage still overwrites the built-in values.
  EXPECT_EQ(vpn.vpnModeProvider().value(), SingboxMode::systemProxy);

  // Each write is asserted, so a failed store write stops the test instead of showing up as a
  // wrong hydrated value. "tun" is the built-in mode but not the stored-value default, so its
  // later check shows that the stored text wins.
  ASSERT_TRUE(preferences->writeText(QStringLiteral("qor.vpn.mode"), QStringLiteral("tun")));
  ASSERT_TRUE(preferences->writeText(QStringLiteral("qor.vpn.backend"), QStringLiteral("legacy")));
  ASSERT_TRUE(preferences->writeBool(QStringLiteral("qor.vpn.kill_switch"), false));
  ASSERT_TRUE(preferences->writeText(QStringLiteral("qor.vpn.transport"), QStringLiteral("direct")));
  ASSERT_TRUE(preferences->writeText(QStringLiteral("qor.vpn.region"), QStringLiteral("nl")));
  int announced = 0;
  // Connected after the first hydration, so only the second one is counted. The kill switch flips
  // from true to false there, and exactly one changed signal is expected.
  QObject::connect(&vpn.killSwitchProvider(), &ObservableSignals::changed, [&] { ++announced; });
  vpn.vpnControllerProvider().hydrateSettings();
  EXPECT_EQ(vpn.vpnModeProvider().value(), SingboxMode::tun);
  EXPECT_EQ(vpn.vpnBackendProvider().value(), VpnBackend::legacyLauncher);
  EXPECT_FALSE(vpn.killSwitchProvider().value());
  EXPECT_EQ(vpn.transportPreferenceProvider().value(), TransportPreference::direct);
  EXPECT_EQ(vpn.regionPreferenceProvider().value(), QStringLiteral("nl"));
  EXPECT_EQ(announced, 1);
}

}  // namespace
}  // namespace qor::client
