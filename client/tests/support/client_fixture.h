#pragma once

#include <gtest/gtest.h>

#include "app/providers/provider_container.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "dev_backend.h"
#include "test_doubles.h"

namespace qor::client::testing {

// The monthly key most tests sign in with.
inline const QString kMonthlyCode = QStringLiteral("QOR-TEST-MNTH-KEY2");

// A container wired to a fresh dev backend, in-memory stores and short waits.
class ClientFixture : public ::testing::Test {
 protected:
  // Starts the backend (with this seed) and the container; skips the test without the binary.
  void startBackend(nlohmann::json seed, QStringList arguments = {});
  // A new container over the same stores and backend, as after a restart with a stored session.
  void restart(std::optional<PersistedSession> restored, std::optional<AccessBinding> binding = std::nullopt);
  // Signs in with an access code through the real flow; false when it did not end enrolled.
  QCoro::Task<bool> signInWithCode(QString code);
  // Starts the backend with one monthly key of this code, and signs in with it.
  void startSignedIn(const QString& code, QStringList arguments = {});
  // Signs in, then starts the app again the way start-up does with the stored session; the
  // session, or none when signing in failed.
  QCoro::Task<std::optional<PersistedSession>> restartSignedIn(QString code);
  // Waits until the backend has taken every injected fault, i.e. the requests they hold are in
  // flight; false when that did not happen within the limit.
  QCoro::Task<bool> faultsTaken();

  static AccessTiming fastTiming();

  std::unique_ptr<DevBackend> backend;
  std::shared_ptr<RecordingSecureStore> secure = std::make_shared<RecordingSecureStore>();
  std::shared_ptr<MemoryPreferencesStore> preferences = std::make_shared<MemoryPreferencesStore>();
  std::shared_ptr<ShiftedClock> clock = std::make_shared<ShiftedClock>();
  std::shared_ptr<RecordingUrlOpener> opener = std::make_shared<RecordingUrlOpener>();
  // Given to every container this fixture builds.
  VpnProviderOverrides vpnOverrides;
  UpdateProviderOverrides updateOverrides;
  DesktopProviderOverrides desktopOverrides;
  std::unique_ptr<ProviderContainer> app;
};

}  // namespace qor::client::testing
