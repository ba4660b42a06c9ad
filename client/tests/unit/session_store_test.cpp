/*
 * Tests how SessionStore splits a persisted session between a secure store and a plain preferences
 * store, along with VpnSettingsStore and DeviceFingerprint. The token, refresh token and access
 * code are expected only in the secure store. A session missing a required value loads as absent
 * but is not deleted, and optional values left unset on save are removed. Secrets left in
 * preferences by earlier installs are read and moved on the next write, and a failing secure store
 * means nothing is written in the clear. A counting secure store shows that secrets are served
 * from memory after a save or load, and read again after a failed write.
 */
#include <gtest/gtest.h>

#include "qt_print.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include "async_test.h"
#include "core/platform/device_fingerprint.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "core/storage/session_keys.h"
#include "core/storage/session_store.h"
#include "core/storage/vpn_settings_store.h"
#include "test_doubles.h"

namespace qor::client {
namespace {

namespace keys = session_keys;
using testing::runAsync;

// Fixture wiring one SessionStore to two in-memory stores, so each test can inspect exactly which
// keys landed in which store.
class SessionStoreTest : public ::testing::Test {
 protected:
  MemorySecureStore secure;
  MemoryPreferencesStore preferences;
  SessionStore store{secure, preferences};

  // A session with every field set, including the optional Telegram and fingerprint ones, so the
  // round-trip and removal tests cover them all.
  static PersistedSession fullSession() {
    return PersistedSession{.token = QStringLiteral("tok"),
                            .accessKeyId = QStringLiteral("key_1"),
                            .deviceId = QStringLiteral("dev_1"),
                            .accessCode = QStringLiteral("QOR-AB23-CDEF-GH34"),
                            .refreshToken = QStringLiteral("ref"),
                            .telegramUserId = QStringLiteral("700"),
                            .telegramUsername = QStringLiteral("anna"),
                            .deviceFingerprint = QStringLiteral("fp")};
  }
};

TEST_F(SessionStoreTest, SecretsGoOnlyToTheSecureStoreAndTheSessionRoundTrips) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await store.save(fullSession()));
    // Exactly the three secrets, and no other key, are expected in the secure store.
    EXPECT_EQ(secure.values().keys(), (QStringList{keys::accessCode, keys::refreshToken, keys::token}));
    for (const QString& secret : {keys::token, keys::refreshToken, keys::accessCode}) {
      EXPECT_FALSE(preferences.values().contains(secret)) << secret.toStdString();
    }
    const auto loaded = co_await store.load();
    // load returns two layers. An empty outer layer means the stores could not be read (see the
    // failing-store test), and an empty inner layer means no complete session; both must be set
    // here.
    EXPECT_TRUE(loaded && *loaded && **loaded == fullSession());
  });
}

TEST_F(SessionStoreTest, PartialSessionLoadsAsNoneAndStaysStored) {
  runAsync([&]() -> QCoro::Task<void> {
    co_await secure.write(keys::token, QStringLiteral("tok"));
    preferences.writeText(keys::accessKeyId, QString());  // an empty id still counts as present
    preferences.writeText(keys::deviceId, QStringLiteral("dev"));
    const auto loaded = co_await store.load();
    // Without an access code the session is incomplete, so the inner layer is empty, yet the
    // stored token is left for a later load.
    EXPECT_TRUE(loaded && !*loaded);
    EXPECT_TRUE(secure.values().contains(keys::token));

    co_await secure.write(keys::accessCode, QStringLiteral("TG_LOGIN"));
    const auto complete = co_await store.load();
    // Once the access code is written the same stored values load as a full session, and the empty
    // access key id comes back as empty text.
    EXPECT_TRUE(complete && *complete && (*complete)->accessKeyId.isEmpty());
  });
}

TEST_F(SessionStoreTest, SavingWithoutOptionalValuesRemovesTheOldOnes) {
  runAsync([&]() -> QCoro::Task<void> {
    co_await store.save(fullSession());
    PersistedSession bare = fullSession();
    bare.refreshToken.reset();
    bare.telegramUserId.reset();
    co_await store.save(bare);
    // Saving a session whose optional fields are reset deletes their keys from whichever store
    // held them, instead of leaving the old values behind.
    EXPECT_FALSE(secure.values().contains(keys::refreshToken));
    EXPECT_FALSE(preferences.values().contains(keys::telegramUserId));
  });
}

TEST_F(SessionStoreTest, UpdateTokensWritesOnlyWhatIsGiven) {
  runAsync([&]() -> QCoro::Task<void> {
    co_await store.save(fullSession());
    // Only the access key id and the token are passed; the load below shows the refresh token and
    // Telegram id kept from the first save.
    co_await store.updateTokens(QStringLiteral("key_2"), QStringLiteral("tok2"));
    const auto loaded = co_await store.load();
    EXPECT_TRUE(loaded && *loaded);
    if (!loaded || !*loaded) co_return;
    EXPECT_EQ((*loaded)->token, QStringLiteral("tok2"));
    EXPECT_EQ((*loaded)->accessKeyId, QStringLiteral("key_2"));
    EXPECT_EQ((*loaded)->refreshToken, QStringLiteral("ref"));
    EXPECT_EQ((*loaded)->telegramUserId, QStringLiteral("700"));
  });
}

TEST_F(SessionStoreTest, SecretsOfEarlierInstallationsAreReadAndMovedOnTheNextWrite) {
  runAsync([&]() -> QCoro::Task<void> {
    // A token kept in preferences, as an earlier installation stored it, is still returned by
    // readToken.
    preferences.writeText(keys::token, QStringLiteral("old-token"));
    const auto token = co_await store.readToken();
    EXPECT_TRUE(token && *token == QStringLiteral("old-token"));

    // With no access key id given only the token is written, and writing it moves it out of
    // preferences into the secure store.
    co_await store.updateTokens(std::nullopt, QStringLiteral("new-token"));
    EXPECT_FALSE(preferences.values().contains(keys::token));
    EXPECT_EQ(secure.values().value(keys::token), QStringLiteral("new-token"));
  });
}

TEST_F(SessionStoreTest, WithoutASecureStoreNothingIsWrittenInClear) {
  runAsync([&]() -> QCoro::Task<void> {
    // With a failing secure store, save reports failure, load has no value at all, and the token
    // does not fall back to preferences.
    secure.setFailing(true);
    const auto saved = co_await store.save(fullSession());
    EXPECT_FALSE(saved);
    EXPECT_FALSE(preferences.values().contains(keys::token));
    EXPECT_FALSE((co_await store.load()).has_value());
  });
}

TEST_F(SessionStoreTest, ClearRemovesEveryKeyFromBothStores) {
  runAsync([&]() -> QCoro::Task<void> {
    co_await store.save(fullSession());
    // A leftover refresh token in preferences is expected to go as well, so clear also covers the
    // old locations of secrets.
    preferences.writeText(keys::refreshToken, QStringLiteral("legacy"));
    EXPECT_TRUE(co_await store.clear());
    EXPECT_TRUE(secure.values().isEmpty());
    EXPECT_TRUE(preferences.values().isEmpty());
  });
}

TEST(SessionStoreSecrets, ComeFromMemoryOnceKnownAndFromTheStoresAtLoadOrAfterAFailedWrite) {
  runAsync([&]() -> QCoro::Task<void> {
    testing::RecordingSecureStore secure;
    MemoryPreferencesStore preferences;
    SessionStore store(secure, preferences);
    const PersistedSession session{.token = QStringLiteral("tok"), .accessKeyId = QStringLiteral("key"),
                                   .deviceId = QStringLiteral("dev"), .accessCode = QStringLiteral("code"),
                                   .refreshToken = QStringLiteral("ref")};
    EXPECT_TRUE(co_await store.save(session));
    // Two rounds of reads right after the save; the read count must stay at zero, so the saved
    // values come from memory.
    for (int read = 0; read < 2; ++read) {
      const auto token = co_await store.readToken();
      const auto refresh = co_await store.readRefresh();
      EXPECT_TRUE(token && *token == QStringLiteral("tok") && refresh && *refresh == QStringLiteral("ref"));
    }
    EXPECT_EQ(secure.reads, 0);

    // Loading reads the stores themselves, so it sees what changed behind the store's back.
    co_await secure.write(keys::token, QStringLiteral("changed"));
    const auto loaded = co_await store.load();
    EXPECT_TRUE(loaded && *loaded && (*loaded)->token == QStringLiteral("changed"));
    // Load adds three secure reads and refreshes the copy in memory: the readToken that follows
    // adds none.
    EXPECT_EQ(secure.reads, 3);
    EXPECT_TRUE((co_await store.readToken()).has_value());
    EXPECT_EQ(secure.reads, 3);

    // A write that failed leaves the value unknown: the next read asks the keyring again.
    secure.setFailing(true);
    EXPECT_FALSE(co_await store.updateTokens(std::nullopt, QStringLiteral("lost")));
    secure.setFailing(false);
    const auto afterFailure = co_await store.readToken();
    EXPECT_TRUE(afterFailure && *afterFailure == QStringLiteral("changed"));
    // After the failed update the next readToken asks the secure store again (the fourth read) and
    // gets the value written before, not the lost one.
    EXPECT_EQ(secure.reads, 4);
  });
}

TEST(VpnSettingsStore, ReadsWithTheirDefaults) {
  MemoryPreferencesStore preferences;
  VpnSettingsStore settings(preferences);
  // With nothing stored, each reader returns its default.
  EXPECT_EQ(settings.readMode(), SingboxMode::systemProxy);
  EXPECT_EQ(settings.readBackend(), VpnBackend::qorAgent);
  EXPECT_TRUE(settings.readKillSwitch());
  EXPECT_EQ(settings.readTransport(), TransportPreference::reality);
  EXPECT_EQ(settings.readRegion(), QStringLiteral("auto"));

  // Mode and backend are written as raw text under their keys to check the parsing; the kill
  // switch and transport go through the writers, and the transport is stored as the text direct.
  preferences.writeText(QStringLiteral("qor.vpn.mode"), QStringLiteral("tun"));
  preferences.writeText(QStringLiteral("qor.vpn.backend"), QStringLiteral("legacy"));
  settings.writeKillSwitch(false);
  settings.writeTransport(TransportPreference::direct);
  EXPECT_EQ(settings.readMode(), SingboxMode::tun);
  EXPECT_EQ(settings.readBackend(), VpnBackend::legacyLauncher);
  EXPECT_FALSE(settings.readKillSwitch());
  EXPECT_EQ(settings.readTransport(), TransportPreference::direct);
  EXPECT_EQ(preferences.readText(QStringLiteral("qor.vpn.transport")), QStringLiteral("direct"));

  // Matching is case-sensitive: Legacy is not recognised and the backend falls back to its
  // default.
  preferences.writeText(QStringLiteral("qor.vpn.backend"), QStringLiteral("Legacy"));
  EXPECT_EQ(settings.readBackend(), VpnBackend::qorAgent);
}

TEST(DeviceFingerprint, HashOfMachineIdAndSaltComputedOnce) {
  testing::FixedMachineId machine(QStringLiteral("machine-guid"));
  // The expected value is the hex SHA-256 of the machine id, a bar and the salt, and the second
  // compute must not ask for the machine id again.
  DeviceFingerprint fingerprint(machine, QStringLiteral("0123456789abcdef"));
  const QString first = fingerprint.compute();
  EXPECT_EQ(first, fingerprint.compute());
  EXPECT_EQ(machine.calls, 1);
  // sha256("machine-guid|0123456789abcdef")
  const QByteArray expected =
      QCryptographicHash::hash("machine-guid|0123456789abcdef", QCryptographicHash::Sha256).toHex();
  EXPECT_EQ(first, QString::fromLatin1(expected));
}

TEST(DeviceFingerprint, FallsBackToARandomIdPerInstance) {
  // A missing and an empty machine id both fall back to a random id, so two instances give
  // different results that still have the 64-hex-digit form.
  testing::FixedMachineId none{std::nullopt};
  testing::FixedMachineId empty{QString()};
  DeviceFingerprint a(none, QStringLiteral("0123456789abcdef"));
  DeviceFingerprint b(empty, QStringLiteral("0123456789abcdef"));
  static const QRegularExpression hex64(QStringLiteral("^[0-9a-f]{64}$"));
  EXPECT_TRUE(hex64.match(a.compute()).hasMatch());
  EXPECT_TRUE(hex64.match(b.compute()).hasMatch());
  EXPECT_NE(a.compute(), b.compute());
}

}  // namespace
}  // namespace qor::client
