/*
 * Tests the diagnostics helpers. parseHttpDate turns the three HTTP date forms into one UTC
 * instant and refuses anything else. ServerClock measures skew by comparing a parsed Date header
 * with an injected device clock, and it keeps the last good value. NetworkLog is a bounded list
 * that announces every entry it adds. NetworkLogInterceptor's static formatters build the request,
 * response and failure lines from a request and an address that is already written out.
 */
#include <QTimeZone>
#include <gtest/gtest.h>

#include "qt_print.h"

#include "core/diagnostics/http_date.h"
#include "core/diagnostics/network_log.h"
#include "core/diagnostics/network_log_interceptor.h"
#include "core/diagnostics/server_clock.h"

namespace qor::client {
namespace {

// The RFC 1123, RFC 850 and asctime forms must all give the same UTC instant; the two-digit year
// 94 in the RFC 850 form resolves to 1994.
TEST(HttpDate, ReadsTheThreeFormsAsTheSameInstant) {
  const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc());
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994"}) {
    const auto parsed = parseHttpDate(QString::fromLatin1(text));
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, expected) << text;
  }
}

// Each text breaks one rule: a zone other than GMT, an impossible day, an unknown month, ISO 8601
// text, trailing words, a one-digit day in the RFC 1123 form, an asctime day without its padding
// space, or a one-digit hour.
TEST(HttpDate, RefusesMalformedDates) {
  for (const char* text : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 31 Feb 1994 08:49:37 GMT",
                           "Sun, 06 Foo 1994 08:49:37 GMT", "2024-01-01T00:00:00Z",
                           "Sun, 06 Nov 1994 08:49:37 GMT trailing", "Sun, 6 Nov 1994 08:49:37 GMT",
                           "Sun Nov 6 08:49:37 1994", "Sunday, 06-Nov-94 8:49:37 GMT"}) {
    EXPECT_FALSE(parseHttpDate(QString::fromLatin1(text))) << text;
  }
}

// The device clock is a lambda returning a fixed time, so skew is exactly server minus device:
// 12:05:00 − 12:00:00 gives +300 s, and a later 11:59:30 replaces it with −30 s. Skew is empty
// before any header is recorded, and unparsable or empty headers leave the last value in place.
TEST(ServerClock, SkewIsServerMinusDeviceAndSurvivesUnparsableDates) {
  const QDateTime device(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc());
  ServerClock clock([&] { return device; });
  EXPECT_FALSE(clock.skew());

  clock.recordFromHttpDateHeader(QStringLiteral("Sun, 01 Mar 2026 12:05:00 GMT"));
  EXPECT_EQ(clock.skew(), std::chrono::seconds(300));

  clock.recordFromHttpDateHeader(QStringLiteral("not a date"));
  clock.recordFromHttpDateHeader(QString());
  EXPECT_EQ(clock.skew(), std::chrono::seconds(300));

  clock.recordFromHttpDateHeader(QStringLiteral("Sun, 01 Mar 2026 11:59:30 GMT"));
  EXPECT_EQ(clock.skew(), std::chrono::seconds(-30));
}

// Header dates carry whole seconds, but the device time's 750 ms is kept: 12:05:00.000 −
// 12:00:00.750 = 299 250 ms, and the same second gives −750 ms.
TEST(ServerClock, KeepsTheDeviceMilliseconds) {
  const QDateTime device(QDate(2026, 3, 1), QTime(12, 0, 0, 750), QTimeZone::utc());
  ServerClock clock([&] { return device; });
  clock.recordFromHttpDateHeader(QStringLiteral("Sun, 01 Mar 2026 12:05:00 GMT"));
  EXPECT_EQ(clock.skew(), std::chrono::milliseconds(299'250));
  clock.recordFromHttpDateHeader(QStringLiteral("Sun, 01 Mar 2026 12:00:00 GMT"));
  EXPECT_EQ(clock.skew(), std::chrono::milliseconds(-750));
}

// 250 entries into a limit of 200 drop the oldest 50, so the first entry left is "51"; entryAdded
// still fires for all 250, dropped ones included.
TEST(NetworkLog, KeepsTheMostRecentTwoHundredEntriesAndAnnouncesEach) {
  NetworkLog log;
  int announced = 0;
  QObject::connect(&log, &NetworkLog::entryAdded, [&](const NetworkLogEntry&) { ++announced; });
  for (int i = 1; i <= 250; ++i) log.info(QStringLiteral("vpn"), QString::number(i));

  ASSERT_EQ(log.entries().size(), 200u);
  EXPECT_EQ(log.entries().front().message, QStringLiteral("51"));
  EXPECT_EQ(log.entries().back().message, QStringLiteral("250"));
  EXPECT_EQ(announced, 250);
}

// Shared request and the address already built from it; the formatters print the address exactly
// as given rather than rebuilding it from the request.
class NetworkLogLines : public ::testing::Test {
 protected:
  HttpRequest request{.method = "GET", .path = QStringLiteral("/me/profile/ready"),
                      .query = {{QStringLiteral("wait"), QStringLiteral("25")}}};
  QString address = QStringLiteral("https://api.example/me/profile/ready?wait=25");
};

// Only the presence of an Authorization header is shown, as auth=yes or auth=no; the header's
// value never reaches the line.
TEST_F(NetworkLogLines, RequestLineTellsWhetherItIsAuthorisedButNeverTheToken) {
  EXPECT_EQ(NetworkLogInterceptor::requestLine(request, address),
            QStringLiteral("→ GET https://api.example/me/profile/ready?wait=25 auth=no"));
  request.headers["Authorization"] = "Bearer secret-token";
  const QString line = NetworkLogInterceptor::requestLine(request, address);
  EXPECT_EQ(line, QStringLiteral("→ GET https://api.example/me/profile/ready?wait=25 auth=yes"));
}

// The response line prints status, method, address and the size of the body in bytes; a response
// without a body reads "(0 bytes)".
TEST_F(NetworkLogLines, ResponseLineCountsTheBody) {
  const HttpResponse response{.status = 200, .body = R"({"ready": true})"};
  EXPECT_EQ(NetworkLogInterceptor::responseLine(response, request, address),
            QStringLiteral("← 200 GET https://api.example/me/profile/ready?wait=25 (14 bytes)"));
  EXPECT_EQ(NetworkLogInterceptor::responseLine(HttpResponse{.status = 204}, request, address),
            QStringLiteral("← 204 GET https://api.example/me/profile/ready?wait=25 (0 bytes)"));
}

// A 1000-byte body is cut to its first 300 characters plus "…", after a prefix naming the method,
// address, failure type and status.
TEST_F(NetworkLogLines, FailureLineCutsTheBodyAtThreeHundredCharacters) {
  const HttpFailure failure{.kind = HttpFailureKind::badResponse,
                            .request = request,
                            .response = HttpResponse{.status = 503, .body = QByteArray(1000, 'x')}};
  const QString line = NetworkLogInterceptor::failureLine(failure, address);
  const QString prefix = QStringLiteral("✗ GET https://api.example/me/profile/ready?wait=25 type=badResponse status=503 body=");
  ASSERT_TRUE(line.startsWith(prefix)) << line.toStdString();
  EXPECT_EQ(line.mid(prefix.size()), QString(300, u'x') + QStringLiteral("…"));
}

// Without a response, the status and body fields are left out and err= carries the failure's error
// text instead.
TEST_F(NetworkLogLines, FailureWithoutResponseHasNoStatusOrBody) {
  const HttpFailure failure{.kind = HttpFailureKind::connectionError,
                            .request = request,
                            .error = QStringLiteral("Connection refused")};
  EXPECT_EQ(NetworkLogInterceptor::failureLine(failure, address),
            QStringLiteral("✗ GET https://api.example/me/profile/ready?wait=25 type=connectionError "
                           "err=Connection refused"));
}

}  // namespace
}  // namespace qor::client
