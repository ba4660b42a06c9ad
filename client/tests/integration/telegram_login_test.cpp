/*
 * Integration tests for the Telegram login flow, run against a fake backend that ClientFixture
 * starts with a seeded set of users and keys. A test starts a login through the controller,
 * confirms its token through the backend's admin endpoint as the bot would, then waits for the
 * controller's phase to move on. Faults posted to "/faults" fail or hold answers, which drives the
 * retry counting and lets answers arrive late. The checks read the phase, the stored session, the
 * access binding and how many requests of each kind the backend saw. Some tests build their own
 * controller or key watcher from the app's services, so they can destroy it while a request is in
 * flight.
 */
#include "async_test.h"
#include "client_fixture.h"

namespace qor::client {
namespace {

using nlohmann::json;
using testing::runAsync;
using testing::waitUntil;
namespace codes = tg_login_failure_codes;

// Three Telegram users: one with a yearly key bound to it, one with no keys (the key watcher's
// case) and one flagged to refuse without a key (the noActiveKey case).
json seed() {
  return json{{"telegram_users", json::array({{{"id", "700100200"}, {"username", "anna_dev"}},
                                              {{"id", "700100300"}, {"username", "no_keys_yet"}},
                                              {{"id", "700100400"}, {"refuse_without_key", true}}})},
              {"keys", json::array({{{"code", "QOR-ANNA-MNTH-KEY2"}, {"plan", "yearly"},
                                     {"telegram_user_id", "700100200"}}})}};
}

class TelegramLoginTest : public testing::ClientFixture {
 protected:
  void SetUp() override { startBackend(seed()); }

  TelegramLoginController& controller() { return app->telegramLoginControllerProvider(); }

  // Returns a copy of the failure while the phase holds one, otherwise nullopt, so callers can
  // test has_value before reading code or retryable.
  std::optional<TgLoginFailure> failure() {
    const auto* f = std::get_if<TgLoginFailure>(&controller().phase());
    return f ? std::optional(*f) : std::nullopt;
  }

  // Starts a login and returns its token, as the bot would see it.
  QCoro::Task<QString> startLogin() {
    // start returns once the controller has asked for a token. If the phase is not Awaiting
    // afterwards, the expectation fails and an empty token is returned, so later steps fail
    // visibly instead of dereferencing null.
    co_await controller().start();
    const auto* awaiting = std::get_if<TgLoginAwaiting>(&controller().phase());
    EXPECT_TRUE(awaiting);
    co_return awaiting ? awaiting->token : QString();
  }

  QCoro::Task<void> confirm(QString token, const char* telegramUserId) {
    {
      // The backend binds the token to this Telegram user id, as the bot does after the user
      // presses start; the controller only learns of it on its next poll.
      const nlohmann::json body = {{"token", token.toStdString()}, {"telegram_user_id", telegramUserId}};
      co_await backend->admin("POST", QStringLiteral("/telegram/confirm"), body);
    }
  }

  // Counts every poll the backend received, failed ones included, so tests can show that polling
  // stopped or never began.
  int polls() { return backend->countRequests(QStringLiteral("POST /telegram/auth/poll")); }

  // Both phases mean the login is still waiting for confirmation: Awaiting before the first poll
  // answer, Polling after it.
  bool awaitingConfirmation() {
    const auto& phase = controller().phase();
    return std::holds_alternative<TgLoginAwaiting>(phase) || std::holds_alternative<TgLoginPolling>(phase);
  }

  // The first poll of the next login is answered this long after it arrives.
  QCoro::Task<void> holdNextPoll(json fault = json::object()) {
    // Path and delay are set on top of any status and body the caller gives, so a held answer can
    // also be an error; only the first matching poll is held, per the comment above.
    fault["path"] = "/telegram/auth/poll";
    fault["delay_ms"] = kHeldAnswer.count();
    co_await backend->admin("POST", QStringLiteral("/faults"), fault);
  }

  // A test that waits kHeldAnswer plus 300ms is sure that the held answer has arrived.
  static constexpr std::chrono::milliseconds kHeldAnswer{600};
};

TEST_F(TelegramLoginTest, ConfirmedLoginStoresTheSessionEnrolsAndEndsEnrolled) {
  runAsync([&]() -> QCoro::Task<void> {
    const QString token = co_await startLogin();
    EXPECT_TRUE(controller().openTelegram());
    // The deep link ends with "start=login_" plus the token, so the bot receives the same token
    // that confirm sends later.
    EXPECT_EQ(opener->opened.back(),
              QUrl(QStringLiteral("tg://resolve?domain=qor_dev_bot&start=login_") + token));

    co_await confirm(token, "700100200");
    EXPECT_TRUE(co_await waitUntil([&] { return std::holds_alternative<TgLoginEnrolled>(controller().phase()); }));

    const auto stored = co_await app->sessionStoreProvider().load();
    // Both the load result and the session inside it must be present; the early return keeps the
    // dereferences below from running on a missing session.
    EXPECT_TRUE(stored && *stored);
    if (!stored || !*stored) co_return;
    EXPECT_EQ((*stored)->accessCode, QStringLiteral("TG_LOGIN"));
    EXPECT_EQ((*stored)->telegramUserId, QStringLiteral("700100200"));
    EXPECT_EQ((*stored)->telegramUsername, QStringLiteral("anna_dev"));
    EXPECT_FALSE((*stored)->accessKeyId.isEmpty());
    EXPECT_EQ(app->sessionSnapshotProvider().value(), *stored);
    // Enrolment finishes after the phase turns Enrolled, so the test waits for the binding's plan
    // rather than reading it at once.
    EXPECT_TRUE(co_await waitUntil([&] { return app->accessBindingProvider().value().plan.has_value(); }));
    EXPECT_EQ(app->accessBindingProvider().value().status, AccessBindingStatus::active);
    EXPECT_EQ(app->accessBindingProvider().value().plan, QStringLiteral("yearly"));

    // cancel after enrolment leaves the finished phase as it is.
    controller().cancel();
    EXPECT_TRUE(std::holds_alternative<TgLoginEnrolled>(controller().phase()));
  });
}

TEST_F(TelegramLoginTest, FiveFailedPollsInARowEndTheLoginButNotYetAnswersResetTheCount) {
  runAsync([&]() -> QCoro::Task<void> {
    {
      // Four 500 answers; a run of five failures is needed to end the login, so four alone must
      // not end it.
      const nlohmann::json body = {{"path", "/telegram/auth/poll"}, {"count", 4}, {"status", 500}, {"body", json::object()}};
      co_await backend->admin("POST", QStringLiteral("/faults"), body);
    }
    co_await startLogin();
    // Four failures, then the backend's own "not confirmed yet" answers.
    EXPECT_TRUE(co_await waitUntil([&] { return polls() >= 7; }));
    EXPECT_FALSE(failure());

    {
      // Five 401s in a row now reach the limit, and the login ends with a retryable server
      // failure.
      const nlohmann::json body = {{"path", "/telegram/auth/poll"}, {"count", 5}, {"status", 401}, {"body", json::object()}};
      co_await backend->admin("POST", QStringLiteral("/faults"), body);
    }
    EXPECT_TRUE(co_await waitUntil([&] { return failure().has_value(); }));
    EXPECT_EQ(failure()->code, codes::server);
    EXPECT_TRUE(failure()->retryable);
  });
}

TEST_F(TelegramLoginTest, ExpiredLoginEndsWithoutAnotherRequest) {
  runAsync([&]() -> QCoro::Task<void> {
    co_await startLogin();
    // Moving the device clock a day ahead puts it past the login's expiry, so the controller ends
    // the login by itself.
    clock->offsetSeconds = 24 * 3600;  // the device's clock is now past the login's expiry
    EXPECT_TRUE(co_await waitUntil([&] { return failure().has_value(); }));
    EXPECT_EQ(failure()->code, codes::expired);
    co_await testing::settle(std::chrono::milliseconds(60));
    // No poll reached the backend, so the expiry is caught before a request is sent.
    EXPECT_EQ(polls(), 0);
  });
}

TEST_F(TelegramLoginTest, AccountWithoutAUsableKeyIsRefused) {
  runAsync([&]() -> QCoro::Task<void> {
    const QString token = co_await startLogin();
    co_await confirm(token, "700100400");
    EXPECT_TRUE(co_await waitUntil([&] { return failure().has_value(); }));
    EXPECT_EQ(failure()->code, codes::noActiveKey);
    EXPECT_FALSE(failure()->retryable);
    // An empty secure store shows that no session was written for a refused account.
    EXPECT_TRUE(secure->values().isEmpty());
  });
}

// A user without keys enrols with no key id and stays unbound. The key watcher polls GET /me/keys
// until a key appears, then switches the session over to it, enrols once and stops.
TEST_F(TelegramLoginTest, WatcherMovesATelegramOnlyAccountOntoItsFirstKey) {
  runAsync([&]() -> QCoro::Task<void> {
    const QString token = co_await startLogin();
    co_await confirm(token, "700100300");
    EXPECT_TRUE(co_await waitUntil([&] { return std::holds_alternative<TgLoginEnrolled>(controller().phase()); }));
    EXPECT_EQ(app->accessBindingProvider().value().status, AccessBindingStatus::unbound);
    // No enrol request while there is no key to bind the device to.
    EXPECT_EQ(backend->countRequests(QStringLiteral("POST /me/devices/me/enroll")), 0);
    const auto snapshot = app->sessionSnapshotProvider().value();
    EXPECT_TRUE(snapshot && snapshot->accessKeyId.isEmpty());

    auto& watcher = app->tgOnlyKeyWatcherProvider();
    bool switchedOver = false;
    QObject::connect(&watcher, &TgOnlyKeyWatcher::accountDataChanged, [&] { switchedOver = true; });
    EXPECT_TRUE(watcher.isRunning());
    // A few empty rounds first: the watcher keeps looking.
    EXPECT_TRUE(co_await waitUntil([&] { return backend->countRequests(QStringLiteral("GET /me/keys")) >= 2; }));
    EXPECT_TRUE(watcher.isRunning());

    {
      const nlohmann::json body = {{"code", "QOR-NEWK-EYFO-RTG2"}, {"plan", "monthly"}, {"telegram_user_id", "700100300"}};
      co_await backend->admin("POST", QStringLiteral("/keys"), body);
    }
    EXPECT_TRUE(co_await waitUntil([&] { return switchedOver; }));
    EXPECT_FALSE(watcher.isRunning());
    EXPECT_EQ(app->accessBindingProvider().value().status, AccessBindingStatus::active);
    EXPECT_EQ(app->accessBindingProvider().value().accessCode, QStringLiteral("QOR-NEWK-EYFO-RTG2"));

    const auto switched = app->sessionSnapshotProvider().value();
    EXPECT_TRUE(switched && !switched->accessKeyId.isEmpty());
    const auto stored = co_await app->sessionStoreProvider().load();
    // The stored session and the in-memory snapshot must agree on both the new key id and the new
    // token.
    EXPECT_TRUE(stored && *stored && (*stored)->accessKeyId == switched->accessKeyId &&
                (*stored)->token == switched->token);
    EXPECT_EQ(backend->countRequests(QStringLiteral("POST /me/devices/me/enroll")), 1);
  });
}

// Each case holds the first login's poll, cancels that login and starts a second one. The held
// answer, a success or a session_expired error, must then change nothing: the second login is
// still waiting and no session exists.
TEST_F(TelegramLoginTest, AnswersForACancelledLoginActOnNothing) {
  runAsync([&]() -> QCoro::Task<void> {
    struct Case {
      const char* name;
      json heldAnswer;
      bool confirmed;
    };
    const std::vector<Case> cases = {
        {"late success", json::object(), true},
        {"late session_expired", {{"status", 400}, {"body", {{"error", "session_expired"}}}}, false},
    };
    for (const auto& c : cases) {
      // A fresh app and controller for each case, so the first case's state cannot carry over into
      // the second.
      restart(std::nullopt);
      co_await holdNextPoll(c.heldAnswer);
      const QString first = co_await startLogin();
      // Waits until the backend has taken the fault, so the first poll is in flight before confirm
      // and cancel run.
      EXPECT_TRUE(co_await faultsTaken()) << c.name;
      if (c.confirmed) co_await confirm(first, "700100200");
      controller().cancel();
      const QString second = co_await startLogin();
      // A new login gets a new token; an answer for the old token must not be taken for the new
      // login.
      EXPECT_NE(second, first);

      // 600ms plus 300ms covers the held answer and whatever it might set off.
      co_await testing::settle(kHeldAnswer + std::chrono::milliseconds(300));
      EXPECT_TRUE(awaitingConfirmation()) << c.name;
      EXPECT_TRUE(secure->values().isEmpty()) << c.name;
      EXPECT_FALSE(app->sessionSnapshotProvider().value()) << c.name;
    }
  });
}

// A controller built from the app's services is destroyed while its first poll is held. The late
// answer, which carries a confirmed token, must store nothing, enrol nothing and set off no
// further poll.
TEST_F(TelegramLoginTest, ALateAnswerForADestroyedControllerTouchesNothing) {
  runAsync([&]() -> QCoro::Task<void> {
    auto own = std::make_unique<TelegramLoginController>(TelegramLoginController::Services{
        app->telegramAuthApiProvider(), app->meApiProvider(), app->sessionStoreProvider(),
        app->sessionSnapshotProvider(), app->accessBindingProvider(), app->deviceFingerprint(),
        app->profileReadyWait(), app->telegramLauncher(), app->clock(), app->settings().botLink, app->timing()});
    co_await holdNextPoll();
    co_await own->start();
    const auto* awaiting = std::get_if<TgLoginAwaiting>(&own->phase());
    EXPECT_TRUE(awaiting);
    if (!awaiting) co_return;
    const QString token = awaiting->token;
    EXPECT_TRUE(co_await faultsTaken());
    co_await confirm(token, "700100200");
    own.reset();

    co_await testing::settle(kHeldAnswer + std::chrono::milliseconds(300));
    // Exactly one poll: after the reset, the destroyed controller sends none.
    EXPECT_EQ(polls(), 1);
    EXPECT_TRUE(secure->values().isEmpty());
    EXPECT_FALSE(app->sessionSnapshotProvider().value());
    EXPECT_EQ(backend->countRequests(QStringLiteral("POST /me/devices/me/enroll")), 0);
  });
}

// A user with no key enrols, then a key is added and GET /me/keys is held. A watcher destroyed
// while that request is held must not switch the session to the new key.
TEST_F(TelegramLoginTest, DisposingTheKeyWatcherMidRequestEndsItsAttempt) {
  runAsync([&]() -> QCoro::Task<void> {
    const QString token = co_await startLogin();
    co_await confirm(token, "700100300");
    EXPECT_TRUE(co_await waitUntil([&] { return std::holds_alternative<TgLoginEnrolled>(controller().phase()); }));
    {
      const json key = {{"code", "QOR-NEWK-EYFO-RTG2"}, {"telegram_user_id", "700100300"}};
      co_await backend->admin("POST", QStringLiteral("/keys"), key);
      const json held = {{"path", "/me/keys"}, {"delay_ms", kHeldAnswer.count()}};
      co_await backend->admin("POST", QStringLiteral("/faults"), held);
    }
    // The watcher starts running as soon as it is constructed; no start call is needed.
    auto watcher = std::make_unique<TgOnlyKeyWatcher>(TgOnlyKeyWatcher::Services{
        app->meApiProvider(), app->sessionStoreProvider(), app->sessionSnapshotProvider(),
        app->accessBindingProvider(), app->profileReadyWait(), app->timing()});
    EXPECT_TRUE(watcher->isRunning());
    EXPECT_TRUE(co_await faultsTaken());
    watcher.reset();

    co_await testing::settle(kHeldAnswer + std::chrono::milliseconds(300));
    // One keys request and no switch-key request: the answer that arrives after the reset leaves
    // the binding unbound.
    EXPECT_EQ(backend->countRequests(QStringLiteral("GET /me/keys")), 1);
    EXPECT_EQ(backend->countRequests(QStringLiteral("POST /me/session/switch-key")), 0);
    EXPECT_EQ(app->accessBindingProvider().value().status, AccessBindingStatus::unbound);
  });
}

}  // namespace
}  // namespace qor::client
