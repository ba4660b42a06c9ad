/*
 * Saves a session through a SessionStore backed by KeychainSecureStore on a private keyring
 * started for the test, then loads it back and clears it. Preferences are kept in memory so the
 * test can check that the token never lands there.
 */
#include <gtest/gtest.h>

#include "async_test.h"
#include "core/storage/keychain_secure_store.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/session_store.h"
#include "private_keyring.h"

namespace qor::client {
namespace {

TEST(KeychainSecureStore, StoresAndReadsASessionThroughTheSecretService) {
  testing::ensureApplication();
  testing::PrivateKeyring keyring;
  if (!keyring.start()) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not available";

  testing::runAsync([&]() -> QCoro::Task<void> {
    KeychainSecureStore secure(QStringLiteral("qor-test"));
    MemoryPreferencesStore preferences;
    SessionStore store(secure, preferences);
    const PersistedSession session{.token = QStringLiteral("access-token"),
                                   .accessKeyId = QStringLiteral("key_1"),
                                   .deviceId = QStringLiteral("dev_1"),
                                   .accessCode = QStringLiteral("QOR-AB23-CDEF-GH34"),
                                   .refreshToken = QStringLiteral("refresh-token")};
    const auto saved = co_await store.save(session);
    EXPECT_TRUE(saved) << (saved ? std::string() : saved.error().message.toStdString());
    // The token belongs in the keyring only, so the in-memory preferences must not hold its key.
    EXPECT_FALSE(preferences.values().contains(QStringLiteral("qor.session.token")));

    const auto loaded = co_await store.load();
    EXPECT_TRUE(loaded && *loaded && **loaded == session);

    EXPECT_TRUE(co_await store.clear());
    const auto token = co_await secure.read(QStringLiteral("qor.session.token"));
    // A read of a missing entry succeeds with an empty optional: the outer check is success, the
    // inner one absence.
    EXPECT_TRUE(token && !*token);
  });
}

}  // namespace
}  // namespace qor::client
