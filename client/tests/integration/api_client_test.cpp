/*
 * Integration tests for the authenticated backend clients and the HTTP layer under them. They
 * cover shared token refresh and its limits, where tokens are read from, how revocation signs the
 * app out, request logging and server clock skew, null success bodies, and timeouts. Each test
 * signs in with the single seeded monthly key when needed, then bends the backend through its
 * admin endpoints. It checks request counts on the backend side, usually after a short settle so
 * late requests are counted.
 */
#include "async_test.h"
#include "client_fixture.h"
#include "core/storage/session_keys.h"

namespace qor::client {
namespace {

using testing::kMonthlyCode;
using testing::runAsync;

class ApiClientTest : public testing::ClientFixture {
 protected:
  void SetUp() override {
    startBackend(nlohmann::json{{"keys", nlohmann::json::array({{{"code", kMonthlyCode.toStdString()}, {"plan", "monthly"}}})}});
  }

  // readToken yields a result holding an optional token, and a missing layer at either level gives
  // an empty string.
  QCoro::Task<QString> storedToken() {
    const auto token = co_await app->sessionStoreProvider().readToken();
    co_return token && *token ? **token : QString();
  }

  // Counted on the backend because the client never logs refresh calls.
  int refreshRequests() { return backend->countRequests(QStringLiteral("POST /auth/refresh")); }
};

// All tokens are expired, then two requests are started before either is awaited. Both meet a 401
// and must share a single refresh.
TEST_F(ApiClientTest, ConcurrentExpiredRequestsShareOneRefreshAndRepeatWithTheNewToken) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await signInWithCode(kMonthlyCode));
    const QString oldToken = co_await storedToken();
    co_await backend->admin("POST", QStringLiteral("/tokens/expire"));

    auto& me = app->meApiProvider();
    auto first = me.getAccessKey();
    auto second = me.getKeys();
    const auto firstResult = co_await first;
    const auto secondResult = co_await second;
    EXPECT_TRUE(firstResult.has_value());
    EXPECT_TRUE(secondResult.has_value());

    co_await testing::settle(std::chrono::milliseconds(50));
    // One refresh serves both requests, and each endpoint is hit twice: once for the expired
    // attempt and once for the repeat.
    EXPECT_EQ(refreshRequests(), 1);
    EXPECT_EQ(backend->countRequests(QStringLiteral("GET /me/access-key")), 2);
    EXPECT_EQ(backend->countRequests(QStringLiteral("GET /me/keys")), 2);
    const QString newToken = co_await storedToken();
    EXPECT_FALSE(newToken.isEmpty());
    EXPECT_NE(newToken, oldToken);
    // The refresh itself is never logged; the repeated requests are, with their token.
    for (const auto& entry : app->networkLog().entries()) EXPECT_FALSE(entry.message.contains(u"/auth/refresh"));
  });
}

// secure->reads counts keyring reads. After sign-in, six parallel requests add none, so the token
// is taken from memory.
TEST_F(ApiClientTest, ConcurrentRequestsTakeTheTokenFromMemoryNotFromTheKeyring) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await signInWithCode(kMonthlyCode));
    secure->reads = 0;
    auto& me = app->meApiProvider();
    std::vector<QCoro::Task<MeResult<MeAccessKey>>> requests;
    for (int i = 0; i < 6; ++i) requests.push_back(me.getAccessKey());
    for (auto& request : requests) EXPECT_TRUE((co_await request).has_value());
    EXPECT_EQ(secure->reads, 0);

    // After a restart the session is loaded once; the requests then go without the keyring too.
    restart(std::nullopt);
    EXPECT_TRUE((co_await app->sessionStoreProvider().load()).has_value());
    const int readsAtLoad = secure->reads;
    EXPECT_GT(readsAtLoad, 0);
    requests.clear();
    for (int i = 0; i < 6; ++i) requests.push_back(app->meApiProvider().getAccessKey());
    for (auto& request : requests) EXPECT_TRUE((co_await request).has_value());
    EXPECT_EQ(secure->reads, readsAtLoad);
  });
}

// One normal refresh runs first. A separate HttpClient then replays the first refresh token, and
// the backend answers 401 and revokes the family. The app's next request fails as unauthorised,
// and the stored session is cleared without any further refresh.
TEST_F(ApiClientTest, ReusedRefreshTokenRevokesTheFamilyAndEndsTheStoredSession) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await signInWithCode(kMonthlyCode));
    const auto firstRefresh = co_await app->sessionStoreProvider().readRefresh();
    co_await backend->admin("POST", QStringLiteral("/tokens/expire"));
    EXPECT_TRUE((co_await app->meApiProvider().getAccessKey()).has_value());
    EXPECT_EQ(refreshRequests(), 1);

    // Someone presents the rotated refresh token again: the backend revokes the whole family.
    HttpClient outsider({backend->settings().backendOrigin, {}, backend->settings().backendCaFile});
    // The replayed body pairs the first refresh token with this device's fingerprint.
    const nlohmann::json body = {{"refresh_token", (*firstRefresh)->toStdString()},
                                 {"device_fingerprint", app->deviceFingerprint().compute().toStdString()}};
    HttpRequest reuseRequest{.method = "POST", .path = QStringLiteral("/auth/refresh"),
                             .body = QByteArray::fromStdString(body.dump())};
    const auto reuse = co_await outsider.send(std::move(reuseRequest));
    EXPECT_EQ(reuse.error().status(), 401);

    const auto afterRevoke = co_await app->meApiProvider().getAccessKey();
    EXPECT_FALSE(afterRevoke.has_value());
    if (!afterRevoke) {
      EXPECT_EQ(asMeApiError(afterRevoke.error())->kind, MeApiErrorKind::unauthorized);
    }
    co_await testing::settle(std::chrono::milliseconds(50));
    EXPECT_EQ(refreshRequests(), 2);  // ours and the reuse, none for the revoked family
    EXPECT_TRUE((co_await storedToken()).isEmpty());
    const auto loaded = co_await app->sessionStoreProvider().load();
    EXPECT_TRUE(loaded && !*loaded);
  });
}

// Two scripts of 401 answers are tried: family_revoked at once, or token_expired followed by
// family_revoked after a refresh. Either way the request fails as unauthorised, the stored session
// is gone, the snapshot is empty and the binding is unbound. Across both runs only the second
// script refreshes, so one refresh is expected.
TEST_F(ApiClientTest, ARevokedFamilyEndsTheStoredSessionAndSignsTheAppOutWhereverItShows) {
  runAsync([&]() -> QCoro::Task<void> {
    const nlohmann::json expired = {{"code", "token_expired"}};
    const nlohmann::json revoked = {{"code", "family_revoked"}};
    // On the first answer, and on the repetition after a successful refresh.
    for (const auto& answers : {std::vector{revoked}, std::vector{expired, revoked}}) {
      // Signs in again on each pass because the previous pass ended the session.
      EXPECT_TRUE(co_await signInWithCode(kMonthlyCode));
      EXPECT_TRUE(app->sessionSnapshotProvider().value());
      for (const auto& body : answers) {
        // Faults are added in the same order as the answers.
        const nlohmann::json fault = {{"path", "/me/access-key"}, {"status", 401}, {"body", body}};
        co_await backend->admin("POST", QStringLiteral("/faults"), fault);
      }
      const auto result = co_await app->meApiProvider().getAccessKey();
      EXPECT_TRUE(!result && asMeApiError(result.error()) &&
                  asMeApiError(result.error())->kind == MeApiErrorKind::unauthorized);
      const auto loaded = co_await app->sessionStoreProvider().load();
      EXPECT_TRUE(loaded && !*loaded) << answers.size() << " answers";
      EXPECT_FALSE(app->sessionSnapshotProvider().value()) << answers.size() << " answers";
      EXPECT_EQ(app->accessBindingProvider().value(), AccessBinding::unbound());
    }
    co_await testing::settle(std::chrono::milliseconds(50));
    EXPECT_EQ(refreshRequests(), 1);
  });
}

// Removing the refresh token and restarting with the old snapshot leaves only an access token.
// Once that token expires, the 401 ends the session with no refresh request.
TEST_F(ApiClientTest, WithoutARefreshTokenA401EndsTheSessionWithoutRefreshing) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await signInWithCode(kMonthlyCode));
    // The next start finds the session without its refresh token.
    co_await secure->remove(session_keys::refreshToken);
    restart(app->sessionSnapshotProvider().value());
    co_await backend->admin("POST", QStringLiteral("/tokens/expire"));

    const auto result = co_await app->meApiProvider().getAccessKey();
    EXPECT_FALSE(result.has_value());
    co_await testing::settle(std::chrono::milliseconds(50));
    EXPECT_EQ(refreshRequests(), 0);
    EXPECT_TRUE((co_await storedToken()).isEmpty());
  });
}

// Five 401 answers are queued for the endpoint, but only two requests reach it: the first and one
// repeat after the single refresh. The second 401 is returned as unauthorised instead of causing
// another refresh.
TEST_F(ApiClientTest, ARequestThatKeepsAnswering401RefreshesOnlyOnce) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await signInWithCode(kMonthlyCode));
    {
      const nlohmann::json body = {{"path", "/me/access-key"}, {"count", 5}, {"status", 401}, {"body", {{"code", "token_expired"}}}};
      co_await backend->admin("POST", QStringLiteral("/faults"), body);
    }

    const auto result = co_await app->meApiProvider().getAccessKey();
    EXPECT_FALSE(result.has_value());
    if (!result) {
      EXPECT_EQ(asMeApiError(result.error())->kind, MeApiErrorKind::unauthorized);
    }
    co_await testing::settle(std::chrono::milliseconds(50));
    EXPECT_EQ(refreshRequests(), 1);
    EXPECT_EQ(backend->countRequests(QStringLiteral("GET /me/access-key")), 2);
  });
}

// Before sign-in the request is logged with auth=no and fails, so no skew is recorded. After
// sign-in, the backend clock is shifted by 300 s. A success is then logged with auth=yes and must
// record that skew within 2 s.
TEST_F(ApiClientTest, RecordsTheServerClockAndLogsWhetherRequestsAreAuthorised) {
  runAsync([&]() -> QCoro::Task<void> {
    auto& me = app->meApiProvider();
    co_await me.getAccessKey();  // before sign-in: no token
    const auto& entries = app->networkLog().entries();
    EXPECT_TRUE(std::ranges::any_of(entries, [](const auto& e) {
      return e.tag == u"me-api" && e.message.startsWith(u"→ GET ") && e.message.endsWith(u"/me/access-key auth=no");
    }));
    EXPECT_FALSE(app->serverClock().skew());  // failures do not set the clock

    EXPECT_TRUE(co_await signInWithCode(kMonthlyCode));
    {
      const nlohmann::json body = {{"skew_seconds", 300}};
      co_await backend->admin("POST", QStringLiteral("/clock"), body);
    }
    EXPECT_TRUE((co_await me.getAccessKey()).has_value());
    EXPECT_TRUE(std::ranges::any_of(app->networkLog().entries(), [](const auto& e) {
      return e.message.endsWith(u"/me/access-key auth=yes");
    }));
    const auto skew = app->serverClock().skew();
    EXPECT_TRUE(skew && std::chrono::abs(*skew - std::chrono::seconds(300)) <= std::chrono::seconds(2));
  });
}

// Each case makes one endpoint answer 200 with a JSON null body padded with whitespace. Each case
// expects that client's own server-error kind.
TEST_F(ApiClientTest, ASuccessCarryingJsonNullIsAServerErrorForEveryBackendClient) {
  runAsync([&]() -> QCoro::Task<void> {
    using Check = std::function<QCoro::Task<bool>()>;
    auto& me = app->meApiProvider();
    auto& telegram = app->telegramAuthApiProvider();
    auto& access = app->accessApiClientProvider();
    // Me errors are read through asMeApiError, while Telegram and redeem errors are TgAuthError
    // and RedeemError alternatives of the error variant.
    const auto meServerError = [](const auto& result) {
      return !result && asMeApiError(result.error()) && asMeApiError(result.error())->kind == MeApiErrorKind::server;
    };
    const auto tgServerError = [](const auto& result) {
      return !result && std::get_if<TgAuthError>(&result.error()) &&
             *std::get_if<TgAuthError>(&result.error()) == TgAuthError::server;
    };
    const std::vector<std::pair<const char*, Check>> cases = {
        {"/me/access-key", [&]() -> QCoro::Task<bool> { co_return meServerError(co_await me.getAccessKey()); }},
        {"/telegram/auth/start",
         [&]() -> QCoro::Task<bool> { co_return tgServerError(co_await telegram.startSession()); }},
        {"/telegram/auth/poll",
         [&]() -> QCoro::Task<bool> {
           const QString token = QStringLiteral("t");
           co_return tgServerError(co_await telegram.poll(token));
         }},
        {"/access-keys/redeem",
         [&]() -> QCoro::Task<bool> {
           const auto result = co_await access.redeem(kMonthlyCode, app->deviceFingerprint().compute());
           const auto* error = result ? nullptr : std::get_if<RedeemError>(&result.error());
           co_return error && error->kind == RedeemErrorKind::server;
         }},
    };
    // A fault is set just before each call and names only that call's path.
    for (const auto& [path, isServerError] : cases) {
      const nlohmann::json fault = {{"path", path}, {"status", 200}, {"body", " null\n"}};
      co_await backend->admin("POST", QStringLiteral("/faults"), fault);
      EXPECT_TRUE(co_await isServerError()) << path;
    }
  });
}

// The server delays 3 s against a 300 ms receive limit. The failure must be receiveTimeout, which
// MeApiError maps to network.
TEST_F(ApiClientTest, ASilentServerEndsInAReceiveTimeout) {
  runAsync([&]() -> QCoro::Task<void> {
    {
      const nlohmann::json body = {{"path", "/telegram/auth/start"}, {"delay_ms", 3000}};
      co_await backend->admin("POST", QStringLiteral("/faults"), body);
    }
    const ClientSettings settings = backend->settings();
    HttpClient client({settings.backendOrigin, HttpLimits{.receive = std::chrono::milliseconds(300)},
                       settings.backendCaFile});
    HttpRequest request{.method = "POST", .path = QStringLiteral("/telegram/auth/start")};
    const auto result = co_await client.send(std::move(request));
    EXPECT_FALSE(result.has_value());
    if (result) co_return;
    EXPECT_EQ(result.error().kind, HttpFailureKind::receiveTimeout);
    EXPECT_EQ(MeApiError::fromHttpFailure(result.error()).kind, MeApiErrorKind::network);
  });
}

// A warm-up request first leaves a connection to reuse. The next request then waits 1 s, beyond
// the 400 ms connect limit but within the 5 s receive limit, and must still succeed.
TEST_F(ApiClientTest, AReusedConnectionWaitsUnderTheReceiveLimitNotTheConnectLimit) {
  runAsync([&]() -> QCoro::Task<void> {
    const ClientSettings settings = backend->settings();
    HttpClient client({settings.backendOrigin,
                       HttpLimits{.connect = std::chrono::milliseconds(400), .receive = std::chrono::seconds(5)},
                       settings.backendCaFile});
    HttpRequest warmUp{.method = "POST", .path = QStringLiteral("/telegram/auth/start")};
    EXPECT_TRUE((co_await client.send(std::move(warmUp))).has_value());
    {
      const nlohmann::json body = {{"path", "/telegram/auth/start"}, {"delay_ms", 1000}};
      co_await backend->admin("POST", QStringLiteral("/faults"), body);
    }
    HttpRequest slow{.method = "POST", .path = QStringLiteral("/telegram/auth/start")};
    const auto result = co_await client.send(std::move(slow));
    // On failure the kind's name is printed.
    EXPECT_TRUE(result.has_value()) << (result ? "" : httpFailureKindName(result.error().kind).toStdString());
  });
}

}  // namespace
}  // namespace qor::client
