/*
 * Integration tests for redeeming an access code against a seeded backend. They drive the redeem
 * controller through the app fixture and record the phases it publishes. They then check the
 * persisted session, the access binding and the network log. The backend's admin endpoints inject
 * faults and readiness delays, so each test sets these up before it redeems. SetUp seeds one
 * redeemable key together with a revoked key, an expired key and one already bound to another
 * device.
 */
#include "async_test.h"
#include "client_fixture.h"
#include "core/access/activate_for_current_key.h"

namespace qor::client {
namespace {

using nlohmann::json;
using testing::runAsync;

// Matches the seeded key that has a plan and a buyer id, which is the one expected to redeem
// successfully.
const QString kGoodCode = QStringLiteral("QOR-TEST-MNTH-KEY2");

// The last key is already bound to an android device whose fingerprint is 64 'a' characters, so
// the failure test expects alreadyBound when it is redeemed.
json seedKeys() {
  return json{{"keys", json::array({
                           {{"code", "QOR-TEST-MNTH-KEY2"}, {"plan", "monthly"}, {"telegram_user_id", 42}},
                           {{"code", "QOR-TEST-RVKD-KEY3"}, {"status", "revoked"}},
                           {{"code", "QOR-TEST-XPRD-KEY4"}, {"status", "expired"}},
                           {{"code", "QOR-TEST-BUSY-KEY5"},
                            {"bound_device", {{"fingerprint", std::string(64, 'a')}, {"platform", "android"}}}},
                       })}};
}

// Every phase the controller publishes, in order.
class PhaseRecorder {
 public:
  // Every changed emission appends the current phase, so repeated emissions of one kind are
  // counted separately.
  explicit PhaseRecorder(AccessRedeemController& controller) {
    QObject::connect(&controller, &AccessRedeemController::changed, &controller,
                     [this, &controller] { phases.push_back(controller.phase()); });
  }
  std::vector<RedeemPhase> phases;
};

class AccessRedeemTest : public testing::ClientFixture {
 protected:
  void SetUp() override { startBackend(seedKeys()); }
};

TEST_F(AccessRedeemTest, RedeemEnrolsAndEndsReadyWithThePhasesInOrder) {
  runAsync([&]() -> QCoro::Task<void> {
    auto& controller = app->accessRedeemControllerProvider();
    PhaseRecorder recorder(controller);
    co_await controller.redeem(kGoodCode, app->deviceFingerprint().compute());

    const auto& phases = recorder.phases;
    // Exactly four emissions are expected: loading, enrolling, one activating with readiness
    // already true at 0 seconds, then enrolled. The early return keeps the indexing below in
    // range.
    EXPECT_EQ(phases.size(), 4u);
    if (phases.size() != 4u) co_return;
    EXPECT_TRUE(std::holds_alternative<RedeemLoading>(phases[0]));
    EXPECT_TRUE(std::holds_alternative<RedeemEnrolling>(phases[1]));
    const auto* activating = std::get_if<RedeemActivating>(&phases[2]);
    EXPECT_TRUE(activating && activating->elapsedSeconds == 0 && activating->lastReady &&
                activating->lastReady->ready);
    EXPECT_TRUE(std::holds_alternative<RedeemEnrolled>(phases[3]));

    // load yields a result wrapping an optional session, and both layers must be set for a session
    // to count as stored.
    const auto stored = co_await app->sessionStoreProvider().load();
    EXPECT_TRUE(stored && *stored);
    if (!stored || !*stored) co_return;
    EXPECT_EQ((*stored)->accessCode, kGoodCode);
    EXPECT_TRUE((*stored)->refreshToken.has_value());
    EXPECT_EQ((*stored)->deviceFingerprint, app->deviceFingerprint().compute());
    EXPECT_EQ(app->sessionSnapshotProvider().value(), *stored);

    const auto& binding = app->accessBindingProvider().value();
    EXPECT_EQ(binding.status, AccessBindingStatus::active);
    EXPECT_EQ(binding.plan, QStringLiteral("monthly"));
    EXPECT_EQ(binding.accessCode, kGoodCode);
    // The seeded numeric telegram_user_id 42 arrives as the string "42".
    EXPECT_EQ(binding.buyerTelegramId, QStringLiteral("42"));

    QStringList redeemLines;
    for (const auto& entry : app->networkLog().entries()) {
      if (entry.tag == u"redeem") redeemLines << entry.message;
    }
    // The first redeem line shows the code shortened. The loop at the end checks that no redeem
    // line carries the code's middle part.
    EXPECT_EQ(redeemLines.value(0), QStringLiteral("start code=QOR-…KEY2 platform=windows"));
    EXPECT_TRUE(redeemLines.contains(QStringLiteral("session persisted")));
    // The last redeem line reports readiness after 0 s on the first attempt, which matches the
    // single activating phase.
    EXPECT_EQ(redeemLines.value(redeemLines.size() - 1), QStringLiteral("smart-wait ready after 0s (attempt 1)"));
    for (const QString& line : redeemLines) EXPECT_FALSE(line.contains(u"TEST-MNTH")) << line.toStdString();
  });
}

// All failure kinds run on one controller. Afterwards nothing may be stored in either store, no
// session may be published and the binding must stay unbound.
TEST_F(AccessRedeemTest, EveryRedeemFailureKindLeavesNothingStored) {
  runAsync([&]() -> QCoro::Task<void> {
    struct Case {
      QString code;
      RedeemError expected;
    };
    // Only the gone errors carry a reason. The short last code is expected to fail as a format
    // error.
    const std::vector<Case> cases = {
        {QStringLiteral("QOR-NONE-SUCH-KEY9"), {RedeemErrorKind::notFound}},
        {QStringLiteral("QOR-TEST-RVKD-KEY3"), {RedeemErrorKind::gone, RedeemGoneReason::revoked}},
        {QStringLiteral("QOR-TEST-XPRD-KEY4"), {RedeemErrorKind::gone, RedeemGoneReason::expired}},
        {QStringLiteral("QOR-TEST-BUSY-KEY5"), {RedeemErrorKind::alreadyBound}},
        {QStringLiteral("QOR-1234"), {RedeemErrorKind::format}},
    };
    auto& controller = app->accessRedeemControllerProvider();
    const QString fingerprint = app->deviceFingerprint().compute();
    for (const auto& c : cases) {
      co_await controller.redeem(c.code, fingerprint);
      const auto* failure = std::get_if<RedeemFailure>(&controller.phase());
      EXPECT_TRUE(failure && failure->error == c.expected) << c.code.toStdString();
    }
    // Five unknown or malformed codes from one device within a minute: the backend asks to wait.
    for (const char* code : {"QOR-NONE-SUCH-KEY8", "QOR-NONE-SUCH-KEY7", "QOR-NONE-SUCH-KEY6", "QOR-NONE-SUCH-KEY5"}) {
      // Only the phase after the last of these attempts is checked.
      const QString unknownCode = QString::fromLatin1(code);
      co_await controller.redeem(unknownCode, fingerprint);
    }
    // The rate-limit error must carry a positive retry delay.
    const auto* limited = std::get_if<RedeemFailure>(&controller.phase());
    EXPECT_TRUE(limited && limited->error.kind == RedeemErrorKind::rateLimited && limited->error.retryAfterSeconds &&
                *limited->error.retryAfterSeconds > 0);

    {
      // The redeem endpoint is made to answer 500. The good code is then sent with a fingerprint
      // other than the one used above, and the failure must be classed as server.
      const nlohmann::json body = {{"path", "/access-keys/redeem"}, {"status", 500}, {"body", "internal"}};
      co_await backend->admin("POST", QStringLiteral("/faults"), body);
    }
    co_await controller.redeem(kGoodCode, QStringLiteral("b").repeated(64));
    const auto* server = std::get_if<RedeemFailure>(&controller.phase());
    EXPECT_TRUE(server && server->error.kind == RedeemErrorKind::server);

    // Both the secure store and the preferences must still be empty after every kind of failure.
    EXPECT_TRUE(secure->values().isEmpty());
    EXPECT_TRUE(preferences->values().isEmpty());
    EXPECT_FALSE(app->sessionSnapshotProvider().value());
    EXPECT_EQ(app->accessBindingProvider().value().status, AccessBindingStatus::unbound);
  });
}

// A bare AccessApiClient is pointed at port 1. The refused connection must come back as the
// timeout kind, and the log's last entry must name it connectionError.
TEST_F(AccessRedeemTest, UnreachableBackendIsATimeoutFailure) {
  runAsync([&]() -> QCoro::Task<void> {
    ClientSettings unreachable = backend->settings();
    unreachable.backendOrigin.setPort(1);  // nothing listens there
    AccessApiClient client(unreachable, app->networkLog());
    const auto result = co_await client.redeem(kGoodCode, app->deviceFingerprint().compute());
    EXPECT_FALSE(result.has_value());
    if (result) co_return;
    const auto* error = std::get_if<RedeemError>(&result.error());
    EXPECT_TRUE(error && error->kind == RedeemErrorKind::timeout);
    EXPECT_TRUE(app->networkLog().entries().back().message.contains(u" type=connectionError"));
  });
}

// Enrolment failing after a successful redeem has its own phase. The session stays stored and the
// binding stays active.
TEST_F(AccessRedeemTest, EnrolmentFailureKeepsTheUserSignedIn) {
  runAsync([&]() -> QCoro::Task<void> {
    {
      const nlohmann::json body = {{"path", "/me/devices/me/enroll"}, {"status", 500}, {"body", json::object()}};
      co_await backend->admin("POST", QStringLiteral("/faults"), body);
    }
    auto& controller = app->accessRedeemControllerProvider();
    co_await controller.redeem(kGoodCode, app->deviceFingerprint().compute());
    EXPECT_TRUE(std::holds_alternative<EnrollPostRedeemFailure>(controller.phase()));
    const auto stored = co_await app->sessionStoreProvider().load();
    EXPECT_TRUE(stored && *stored);
    EXPECT_EQ(app->accessBindingProvider().value().status, AccessBindingStatus::active);
  });
}

// The backend delays readiness by 60 s. The controller publishes one activating phase per attempt,
// uses every configured attempt and still ends in the enrolled phase.
TEST_F(AccessRedeemTest, ReadinessThatNeverComesIsSurfacedAsEnrolled) {
  runAsync([&]() -> QCoro::Task<void> {
    {
      const nlohmann::json body = {{"delay_seconds", 60}};
      co_await backend->admin("POST", QStringLiteral("/profile/readiness"), body);
    }
    auto& controller = app->accessRedeemControllerProvider();
    PhaseRecorder recorder(controller);
    co_await controller.redeem(kGoodCode, app->deviceFingerprint().compute());

    EXPECT_TRUE(std::holds_alternative<RedeemEnrolled>(controller.phase()));
    const auto activating = std::ranges::count_if(
        recorder.phases, [](const RedeemPhase& p) { return std::holds_alternative<RedeemActivating>(p); });
    // The expected count comes from the fixture's readinessAttempts, so changing that timing
    // changes this expectation.
    EXPECT_EQ(activating, app->timing().readinessAttempts);
    EXPECT_EQ(app->networkLog().entries().back().message,
              QStringLiteral("smart-wait timed out after 60s — surfacing as enrolled"));
  });
}

// activateForCurrentKey returns a wrapped bool. A working enrolment gives an outer success holding
// true. A 503 from the enroll endpoint gives an outer success holding false, not an error.
TEST_F(AccessRedeemTest, ActivationAfterAKeySwitchEnrolsAndWaits) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await signInWithCode(kGoodCode));
    const auto activated = co_await activateForCurrentKey(app->meApiProvider(), app->profileReadyWait());
    EXPECT_TRUE(activated && *activated);

    {
      const nlohmann::json body = {{"path", "/me/devices/me/enroll"}, {"status", 503}, {"body", json::object()}};
      co_await backend->admin("POST", QStringLiteral("/faults"), body);
    }
    const auto refused = co_await activateForCurrentKey(app->meApiProvider(), app->profileReadyWait());
    EXPECT_TRUE(refused && !*refused);
  });
}

}  // namespace
}  // namespace qor::client
