/*
 * Runs the session validator and sign-out against a dev backend with one monthly key, and checks
 * what each outcome leaves in the access binding, the session snapshot and stored session, and
 * which requests reach the server. Each test first signs in and restarts as start-up does with a
 * stored session, then bends the backend with admin calls (injected faults, a revoked key, no
 * backend at all) or makes the secure store fail. The fixture helpers wrap the sign-in, the
 * stored-session lookup and a count of logout requests.
 */
#include "async_test.h"
#include "client_fixture.h"

namespace qor::client {
namespace {

using nlohmann::json;
using testing::kMonthlyCode;
using testing::runAsync;

class SessionValidatorTest : public testing::ClientFixture {
 protected:
  void SetUp() override {
    startBackend(json{{"keys", json::array({{{"code", kMonthlyCode.toStdString()}, {"plan", "monthly"}}})}});
  }

  // Signs in, then starts the app again the way start-up does with a stored session.
  QCoro::Task<PersistedSession> restartSignedIn() {
    // An empty session on failure lets the test go on; the EXPECT has already reported it.
    const auto session = co_await ClientFixture::restartSignedIn(kMonthlyCode);
    EXPECT_TRUE(session);
    co_return session.value_or(PersistedSession{});
  }

  QCoro::Task<bool> storedSessionExists() {
    const auto stored = co_await app->sessionStoreProvider().load();
    // True only when the load succeeded and found a session, so a failed load also counts as none.
    co_return stored && *stored;
  }

  int logouts() { return backend->countRequests(QStringLiteral("POST /me/logout")); }
};

TEST_F(SessionValidatorTest, NoRestoredSessionSendsNothing) {
  runAsync([&]() -> QCoro::Task<void> {
    // Without a restart there is no restored session, so the validator answers noSession and the
    // backend sees no key request.
    const auto outcome = co_await app->sessionValidatorProvider().validate();
    EXPECT_EQ(outcome, SessionValidationOutcome::noSession);
    EXPECT_EQ(backend->countRequests(QStringLiteral("GET /me/access-key")), 0);
  });
}

TEST_F(SessionValidatorTest, ValidSessionFillsTheBindingWithTheKey) {
  runAsync([&]() -> QCoro::Task<void> {
    const PersistedSession session = co_await restartSignedIn();
    const auto outcome = co_await app->sessionValidatorProvider().validate();
    EXPECT_EQ(outcome, SessionValidationOutcome::ok);
    const auto& binding = app->accessBindingProvider().value();
    EXPECT_EQ(binding.status, AccessBindingStatus::active);
    EXPECT_EQ(binding.plan, QStringLiteral("monthly"));
    EXPECT_EQ(binding.accessCode, kMonthlyCode);
    EXPECT_EQ(app->sessionSnapshotProvider().value(), session);
    EXPECT_FALSE(SessionValidator::messageFor(SessionValidationOutcome::ok));
  });
}

TEST_F(SessionValidatorTest, TransientFailureChangesNothing) {
  runAsync([&]() -> QCoro::Task<void> {
    const PersistedSession session = co_await restartSignedIn();
    {
      // The backend answers the key check with 503; the validator treats this as transient,
      // keeping the session and falling back to a binding without details.
      const nlohmann::json body = {{"path", "/me/access-key"}, {"status", 503}, {"body", {{"reason", "maintenance"}}}};
      co_await backend->admin("POST", QStringLiteral("/faults"), body);
    }
    const auto outcome = co_await app->sessionValidatorProvider().validate();
    EXPECT_EQ(outcome, SessionValidationOutcome::transient);
    EXPECT_EQ(app->accessBindingProvider().value(), AccessBinding::activeWithoutDetails());
    EXPECT_EQ(app->sessionSnapshotProvider().value(), session);
    EXPECT_TRUE(co_await storedSessionExists());
    EXPECT_FALSE(SessionValidator::messageFor(SessionValidationOutcome::transient));
  });
}

TEST_F(SessionValidatorTest, RejectedTokenEndsTheSessionWithoutTellingTheServer) {
  runAsync([&]() -> QCoro::Task<void> {
    co_await restartSignedIn();
    {
      // A 401 with invalid_token gives unauthorized: the session is cleared locally.
      const nlohmann::json body = {{"path", "/me/access-key"}, {"status", 401}, {"body", {{"code", "invalid_token"}}}};
      co_await backend->admin("POST", QStringLiteral("/faults"), body);
    }
    const auto outcome = co_await app->sessionValidatorProvider().validate();
    EXPECT_EQ(outcome, SessionValidationOutcome::unauthorized);
    EXPECT_EQ(app->accessBindingProvider().value(), AccessBinding::unbound());
    EXPECT_FALSE(app->sessionSnapshotProvider().value());
    EXPECT_FALSE(co_await storedSessionExists());
    // The pause gives a logout request time to reach the backend, so the zero count below is not
    // read too early.
    co_await testing::settle(std::chrono::milliseconds(50));
    EXPECT_EQ(logouts(), 0);
    EXPECT_EQ(SessionValidator::messageFor(SessionValidationOutcome::unauthorized),
              QStringLiteral("Сессия истекла. Введите ключ заново."));
  });
}

TEST_F(SessionValidatorTest, RevokedKeyEndsTheSessionAndTellsTheServer) {
  runAsync([&]() -> QCoro::Task<void> {
    co_await restartSignedIn();
    {
      // Revoking the key on the backend makes the next key check report gone; here the logout
      // request is sent, counted once after the same pause.
      const nlohmann::json body = {{"code", kMonthlyCode.toStdString()}, {"status", "revoked"}};
      co_await backend->admin("POST", QStringLiteral("/keys/update"), body);
    }
    const auto outcome = co_await app->sessionValidatorProvider().validate();
    EXPECT_EQ(outcome, SessionValidationOutcome::gone);
    EXPECT_EQ(app->accessBindingProvider().value(), AccessBinding::unbound());
    EXPECT_FALSE(app->sessionSnapshotProvider().value());
    EXPECT_FALSE(co_await storedSessionExists());
    co_await testing::settle(std::chrono::milliseconds(50));
    EXPECT_EQ(logouts(), 1);
    EXPECT_EQ(SessionValidator::messageFor(SessionValidationOutcome::gone),
              QStringLiteral("Ключ больше не действует. Введите новый."));
  });
}

TEST_F(SessionValidatorTest, SignOutWhileOfflineStillClearsTheLocalSession) {
  runAsync([&]() -> QCoro::Task<void> {
    co_await restartSignedIn();
    // With the backend gone, sign-out still succeeds and clears the stored session, snapshot and
    // binding.
    backend.reset();  // the backend is gone
    const auto signedOut = co_await app->sessionControllerProvider().signOut();
    EXPECT_TRUE(signedOut.has_value());
    EXPECT_FALSE(co_await storedSessionExists());
    EXPECT_FALSE(app->sessionSnapshotProvider().value());
    EXPECT_EQ(app->accessBindingProvider().value(), AccessBinding::unbound());
  });
}

TEST_F(SessionValidatorTest, SignOutThatCannotClearStorageSaysSoAndKeepsShowingTheStoredSession) {
  runAsync([&]() -> QCoro::Task<void> {
    const PersistedSession session = co_await restartSignedIn();
    // A failing secure store makes sign-out return a StorageFailure; snapshot and binding stay as
    // they were instead of showing a signed-out state.
    secure->setFailing(true);
    const auto signedOut = co_await app->sessionControllerProvider().signOut(/*skipServerLogout=*/true);
    EXPECT_FALSE(signedOut.has_value());
    if (!signedOut) {
      EXPECT_TRUE(std::holds_alternative<StorageFailure>(signedOut.error()));
      EXPECT_EQ(describe(signedOut.error()), QStringLiteral("storage: secure store: no keyring available"));
    }
    EXPECT_EQ(app->sessionSnapshotProvider().value(), session);
    EXPECT_EQ(app->accessBindingProvider().value(), AccessBinding::activeWithoutDetails());
    // The failure is also recorded as the last network log entry, an error tagged session.
    const auto& logged = app->networkLog().entries().back();
    EXPECT_EQ(logged.level, NetworkLogLevel::error);
    EXPECT_EQ(logged.tag, QStringLiteral("session"));

    // Once the store works again, the session is still there: the failed sign-out deleted nothing.
    secure->setFailing(false);
    EXPECT_TRUE(co_await storedSessionExists());
  });
}

}  // namespace
}  // namespace qor::client
