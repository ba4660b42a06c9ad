// Update discovery over the network: releases published through the real dev backend's admin API
// reach the client through the event stream and the plain request; a scripted server plays the
// broken streams the dev backend never sends (refused attempts, endless frames, bad bytes).
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/providers/update_providers.h"
#include "async_test.h"
#include "client_fixture.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::runAsync;
using testing::settle;
using testing::waitUntil;

const QString kLatest = QStringLiteral("GET /client/updates/windows/latest");
const QString kStream = QStringLiteral("GET /client/updates/windows/stream");
const char* const kPage = "https://qor.example/download";

json manifest(const char* version) { return json{{"version", version}, {"url", kPage}}; }

std::optional<QString> announcedVersion(const UpdateCheckController& discovery) {
  if (!discovery.state()) return std::nullopt;
  return discovery.state()->update.version;
}

class UpdateDiscoveryTest : public testing::ClientFixture {
 protected:
  void start(UpdateCheckTiming timing, QStringList backendArguments = {}) {
    updateOverrides.checkTiming = timing;
    startBackend(json::object(), std::move(backendArguments));
  }

  UpdateCheckController& discovery() { return app->updates().startDiscovery(); }
  std::optional<QString> announced() { return announcedVersion(discovery()); }

  // Callers pass named values: GCC 12 destroys a temporary inside a co_await expression twice.
  QCoro::Task<void> admin(QString path, json body) {
    const QByteArray method = "POST";
    co_await backend->admin(method, std::move(path), std::move(body));
  }
  QCoro::Task<void> publish(json manifest, bool splitLines = false) {
    json release{{"manifest", std::move(manifest)}, {"split_lines", splitLines}};
    co_await admin(QStringLiteral("/releases"), std::move(release));
  }
  QCoro::Task<void> injectFault(json fault) { co_await admin(QStringLiteral("/faults"), std::move(fault)); }

  // The moments at which the backend answered the next `count` requests of `methodAndPath`.
  QCoro::Task<std::vector<qint64>> answerTimes(QString methodAndPath, int count, QElapsedTimer since) {
    std::vector<qint64> times;
    for (int seen = backend->countRequests(methodAndPath); static_cast<int>(times.size()) < count;) {
      const bool more = co_await waitUntil([&] { return backend->countRequests(methodAndPath) > seen; }, 10s);
      if (!more) break;
      ++seen;
      times.push_back(since.elapsed());
    }
    co_return times;
  }
};

TEST_F(UpdateDiscoveryTest, PublishedReleasesComeThroughTheStreamAndAnOlderOneNeverReplacesANewer) {
  start(UpdateCheckTiming{.pollPeriod = 1h}, {QStringLiteral("--sse-heartbeat"), QStringLiteral("1")});
  if (!backend) return;
  runAsync([&]() -> QCoro::Task<void> {
    discovery();
    // The poll at start finds no release (404): nothing is announced and nothing fails.
    EXPECT_TRUE(co_await waitUntil([&] { return backend->countRequests(kLatest) == 1; }));
    co_await settle(300ms);
    EXPECT_EQ(announced(), std::nullopt);

    QElapsedTimer sincePublish;
    sincePublish.start();
    const json first = manifest("0.1.39");
    co_await publish(first);
    EXPECT_TRUE(co_await waitUntil([&] { return announced() == QStringLiteral("0.1.39"); }, 5s));
    EXPECT_LT(sincePublish.elapsed(), 1000);

    // Pretty-printed over several "data:" lines, with a signed package.
    json signedRelease = manifest("0.1.41");
    signedRelease.update({{"package_url", "https://127.0.0.1/p.zip"}, {"package_sha256", "ab"}, {"package_sig", "cd"}});
    co_await publish(signedRelease, /*splitLines=*/true);
    EXPECT_TRUE(co_await waitUntil([&] { return announced() == QStringLiteral("0.1.41"); }, 5s));
    EXPECT_TRUE(discovery().state()->update.hasPackage());

    const json older = manifest("0.1.40");
    co_await publish(older);
    // Heartbeats come every second meanwhile; neither they nor the older release change anything.
    co_await settle(2500ms);
    EXPECT_EQ(announced(), QStringLiteral("0.1.41"));
    // The stream is still the first one: it was never ended and opened again.
    EXPECT_EQ(backend->countRequests(kStream), 0);
    // Only the poll at start asked for the latest release: everything else came through the stream.
    EXPECT_EQ(backend->countRequests(kLatest), 1);
  });
}

TEST_F(UpdateDiscoveryTest, ThePollAloneAnnouncesAReleaseAndIgnoresFailuresAndBrokenManifests) {
  start(UpdateCheckTiming{.pollPeriod = 200ms, .reconnectFirst = 10s, .reconnectLongest = 10s});
  if (!backend) return;
  runAsync([&]() -> QCoro::Task<void> {
    // The stream is refused for the whole test; the first poll gets a server error.
    const json refused{{"path", "/client/updates/windows/stream"}, {"count", 100}, {"status", 503}};
    const json failing{{"path", "/client/updates/windows/latest"}, {"status", 500}};
    co_await injectFault(refused);
    co_await injectFault(failing);
    discovery();
    // 500, then 404 (no release yet).
    EXPECT_TRUE(co_await waitUntil([&] { return backend->countRequests(kLatest) >= 2; }));
    EXPECT_EQ(announced(), std::nullopt);

    const json release = manifest("0.1.40");
    co_await publish(release);
    EXPECT_TRUE(co_await waitUntil([&] { return announced() == QStringLiteral("0.1.40"); }));

    // An older release, then manifests that are rejected as a whole: each is polled twice.
    const std::vector<json> later{manifest("0.1.39"), json{{"version", 41}, {"url", kPage}}, json{{"version", "0.1.42"}},
                          json{{"version", "0.1.42"}, {"url", kPage}, {"size_bytes", "big"}}};
    for (const json& broken : later) {
      co_await publish(broken);
      const int polled = backend->countRequests(kLatest);
      EXPECT_TRUE(co_await waitUntil([&] { return backend->countRequests(kLatest) >= polled + 2; }));
      EXPECT_EQ(announced(), QStringLiteral("0.1.40")) << broken.dump();
    }
    EXPECT_EQ(backend->countRequests(kStream), 1);
  });
}

TEST_F(UpdateDiscoveryTest, AStreamThatEndsIsOpenedAgainAndAnOpenedStreamStartsTheWaitsOver) {
  // 3 s and 60 s, scaled down.
  start(UpdateCheckTiming{.pollPeriod = 1h, .reconnectFirst = 600ms, .reconnectLongest = 12s});
  if (!backend) return;
  runAsync([&]() -> QCoro::Task<void> {
    // Two refused attempts, then two streams that open and end at once (the server drops them).
    const json refused{{"path", "/client/updates/windows/stream"}, {"count", 2}, {"status", 503}};
    const json dropped{{"path", "/client/updates/windows/stream"}, {"count", 2}, {"status", 200}, {"body", ": bye\n"}};
    co_await injectFault(refused);
    co_await injectFault(dropped);
    QElapsedTimer started;
    started.start();
    discovery();
    const auto times = co_await answerTimes(kStream, 4, started);
    EXPECT_EQ(times.size(), 4u);
    if (times.size() < 4) co_return;
    // After a refusal the wait doubles; after a stream that opened it starts at the first again.
    const std::vector<qint64> expected{600, 1200, 600};
    for (std::size_t i = 0; i < 3; ++i) {
      const qint64 gap = times[i + 1] - times[i];
      EXPECT_GE(gap, expected[i] * 9 / 10) << "gap " << i;
      EXPECT_LE(gap, expected[i] + 450) << "gap " << i;
    }
    // The fifth attempt is the real stream; it carries a release published now.
    co_await settle(900ms);
    const json release = manifest("0.1.39");
    co_await publish(release);
    EXPECT_TRUE(co_await waitUntil([&] { return announced() == QStringLiteral("0.1.39"); }, 3s));
  });
}

// A plain-HTTP stand-in for the backend's update endpoints. The latest release is always 404; each
// stream request gets what the test scripts for it, and when it came is recorded.
class ScriptedUpdateServer : public QObject {
 public:
  struct Answer {
    QByteArray bytes;
    // Whether the connection closes after the bytes; an open one stays until the test ends.
    bool close = true;
  };

  explicit ScriptedUpdateServer(std::function<Answer(std::size_t)> stream) : _stream(std::move(stream)) {
    _clock.start();
    _server.listen(QHostAddress::LocalHost);
    connect(&_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* peer = _server.nextPendingConnection()) _serve(peer, _clock.elapsed());
    });
  }

  QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort())); }
  // When each stream request's connection was accepted, in milliseconds since the server started.
  const std::vector<qint64>& streamRequests() const { return _streamRequests; }

  static QByteArray headers(int status) {
    return "HTTP/1.1 " + QByteArray::number(status) +
           " X\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
  }

 private:
  void _serve(QTcpSocket* peer, qint64 acceptedAt) {
    connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
    connect(peer, &QTcpSocket::readyRead, peer, [this, peer, acceptedAt] {
      // The whole request is read first: closing with unread bytes would reset the connection.
      QByteArray request = peer->property("request").toByteArray() + peer->readAll();
      peer->setProperty("request", request);
      if (!request.contains("\r\n\r\n") || peer->property("answered").toBool()) return;
      peer->setProperty("answered", true);
      const QByteArray requestLine = request.left(request.indexOf('\n'));
      Answer answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
      if (requestLine.contains("/client/updates/windows/stream")) {
        answer = _stream(_streamRequests.size());
        _streamRequests.push_back(acceptedAt);
      }
      peer->write(answer.bytes);
      // As servers do, the connection goes once the client has had the answer.
      if (answer.close) QTimer::singleShot(50ms, peer, [peer] { peer->disconnectFromHost(); });
    });
  }

  std::function<Answer(std::size_t)> _stream;
  QTcpServer _server;
  QElapsedTimer _clock;
  std::vector<qint64> _streamRequests;
};

UpdateCheckController::Options scriptedOptions(const ScriptedUpdateServer& server, UpdateCheckTiming timing) {
  return UpdateCheckController::Options{.origin = server.origin(), .caFile = {}, .currentVersion = QStringLiteral("0.1.38"),
                                        .timing = timing};
}

TEST(UpdateStream, FailedAttemptsAreRepeatedAfter3_6_12_24_48_60_60Seconds) {
  testing::ensureApplication();
  // Every attempt is refused.
  ScriptedUpdateServer server([](std::size_t) { return ScriptedUpdateServer::Answer{ScriptedUpdateServer::headers(503)}; });
  // Scaled down 40 times.
  UpdateCheckController discovery(
      scriptedOptions(server, UpdateCheckTiming{.pollPeriod = 1h, .reconnectFirst = 75ms, .reconnectLongest = 1500ms}));
  runAsync([&]() -> QCoro::Task<void> {
    discovery.start();
    EXPECT_TRUE(co_await waitUntil([&] { return server.streamRequests().size() >= 8; }, 10s));
  });
  discovery.dispose();
  const auto& times = server.streamRequests();
  ASSERT_GE(times.size(), 8u);
  const qint64 expected[] = {75, 150, 300, 600, 1200, 1500, 1500};
  for (std::size_t i = 0; i < 7; ++i) {
    const qint64 gap = times[i + 1] - times[i];
    EXPECT_GE(gap, expected[i] * 9 / 10) << "gap " << i;
    EXPECT_LE(gap, expected[i] * 5 / 4 + 100) << "gap " << i;
  }
  EXPECT_EQ(discovery.state(), std::nullopt);
}

TEST(UpdateStream, AnEndlessFrameIsDroppedAndInvalidBytesEndTheStreamWhichIsOpenedAgain) {
  testing::ensureApplication();
  ScriptedUpdateServer server([](std::size_t index) -> ScriptedUpdateServer::Answer {
    if (index > 0) return {ScriptedUpdateServer::headers(200), /*close=*/false};
    const QByteArray endless = "event: manifest\ndata: {\"version\": \"0.1.90\", " + QByteArray(1536 * 1024, ' ') +
                               "\"url\": \"https://qor.example/x\"}\n\n";
    const QByteArray fine = "data: {\"version\": \"0.1.45\", \"url\": \"https://qor.example/download\"}\n\n";
    return {ScriptedUpdateServer::headers(200) + endless + fine + "data: \xff\xfe\n\n", /*close=*/false};
  });
  UpdateCheckController discovery(
      scriptedOptions(server, UpdateCheckTiming{.pollPeriod = 1h, .reconnectFirst = 100ms, .reconnectLongest = 1s}));
  runAsync([&]() -> QCoro::Task<void> {
    discovery.start();
    EXPECT_TRUE(co_await waitUntil([&] { return server.streamRequests().size() >= 2; }, 5s));
    co_await settle(300ms);
  });
  discovery.dispose();
  // The oversized frame went; the next one was read; the bad bytes ended that stream, and the one
  // opened after it stays.
  ASSERT_TRUE(discovery.state());
  EXPECT_EQ(discovery.state()->update.version, QStringLiteral("0.1.45"));
  EXPECT_EQ(server.streamRequests().size(), 2u);
}

}  // namespace
}  // namespace qor::client
