#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>

#include "async_test.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/secret_service_store.h"
#include "core/storage/session_store.h"
#include "private_keyring.h"

namespace qor::client {
namespace {

const QString kService = QStringLiteral("qor-test");

// A connection of the test's own to `address`: Qt's session bus connection lives as long as the
// process and would still point at an earlier test's bus.
class BusConnection {
 public:
  explicit BusConnection(const QByteArray& address)
      : _name(QStringLiteral("secret-service-test-%1").arg(++_made)),
        _bus(QDBusConnection::connectToBus(QString::fromUtf8(address), _name)) {}
  ~BusConnection() { QDBusConnection::disconnectFromBus(_name); }
  QDBusConnection bus() const { return _bus; }

 private:
  static inline int _made = 0;
  QString _name;
  QDBusConnection _bus;
};

class SecretServiceStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureApplication();
    if (!_keyring.start()) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not available";
    _connection.emplace(_keyring.busAddress());
  }

  SecretServiceStore storeFor(bool plain = false) const {
    return SecretServiceStore({.service = kService, .bus = _connection->bus(), .plainTransport = plain});
  }

 private:
  testing::PrivateKeyring _keyring;
  std::optional<BusConnection> _connection;
};

// Another Secret Service client (libsecret's command-line tool) on the test's bus; its output, or
// none when it failed.
std::optional<QByteArray> secretTool(const QStringList& arguments, const QByteArray& input = {}) {
  QProcess tool;
  tool.start(QStringLiteral("secret-tool"), arguments);
  if (!tool.waitForStarted(5000)) return std::nullopt;
  tool.write(input);
  tool.closeWriteChannel();
  if (!tool.waitForFinished(10000) || tool.exitCode() != 0) return std::nullopt;
  return tool.readAllStandardOutput();
}

TEST_F(SecretServiceStoreTest, StoresReadsAndRemovesASessionOverEitherTransport) {
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain" : "encrypted");
    testing::runAsync([&]() -> QCoro::Task<void> {
      SecretServiceStore secure = storeFor(plain);
      MemoryPreferencesStore preferences;
      SessionStore store(secure, preferences);
      // Longer than one cipher block, and not only ASCII.
      const PersistedSession session{.token = QStringLiteral("access-token-").repeated(8) + QStringLiteral("ключ"),
                                     .accessKeyId = QStringLiteral("key_1"),
                                     .deviceId = QStringLiteral("dev_1"),
                                     .accessCode = QStringLiteral("QOR-AB23-CDEF-GH34"),
                                     .refreshToken = QStringLiteral("refresh-token")};
      const auto saved = co_await store.save(session);
      EXPECT_TRUE(saved) << (saved ? std::string() : saved.error().message.toStdString());
      EXPECT_FALSE(preferences.values().contains(QStringLiteral("qor.session.token")));

      const auto loaded = co_await store.load();
      EXPECT_TRUE(loaded && *loaded && **loaded == session);

      // A second write replaces the entry rather than adding one.
      EXPECT_TRUE(co_await secure.write(QStringLiteral("qor.session.token"), QStringLiteral("newer")));
      const auto replaced = co_await secure.read(QStringLiteral("qor.session.token"));
      EXPECT_TRUE(replaced && *replaced && **replaced == QStringLiteral("newer"));

      EXPECT_TRUE(co_await store.clear());
      const auto token = co_await secure.read(QStringLiteral("qor.session.token"));
      EXPECT_TRUE(token && !*token);
      EXPECT_TRUE(co_await secure.remove(QStringLiteral("qor.session.token")));
    });
  }
}

// Entries keep the attributes earlier releases filed them under, and the encrypted exchange agrees
// with another client's: each reads what the other wrote.
TEST_F(SecretServiceStoreTest, SharesEntriesWithOtherSecretServiceClients) {
  if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty()) GTEST_SKIP() << "no secret-tool";
  const QStringList attributes{QStringLiteral("user"), QStringLiteral("qor.session.token"), QStringLiteral("server"),
                               kService, QStringLiteral("type"), QStringLiteral("plaintext")};
  // As the keychain library of earlier releases filed it: with its schema's name.
  ASSERT_TRUE(secretTool(QStringList{QStringLiteral("store"), QStringLiteral("--label=earlier release"),
                                     QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")} +
                             attributes,
                         "stored-by-an-earlier-release"));

  testing::runAsync([&]() -> QCoro::Task<void> {
    SecretServiceStore secure = storeFor();
    const auto read = co_await secure.read(QStringLiteral("qor.session.token"));
    EXPECT_TRUE(read && *read && **read == QStringLiteral("stored-by-an-earlier-release"))
        << (read ? std::string() : read.error().message.toStdString());
    EXPECT_TRUE(co_await secure.write(QStringLiteral("qor.session.token"), QStringLiteral("ключ-written-here")));
  });

  const auto looked = secretTool(QStringList{QStringLiteral("lookup")} + attributes);
  ASSERT_TRUE(looked);
  EXPECT_EQ(QString::fromUtf8(*looked), QStringLiteral("ключ-written-here"));
}

}  // namespace
}  // namespace qor::client
