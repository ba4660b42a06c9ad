#include "core/diagnostics/http_date.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <array>

namespace qor::client {

namespace {

std::optional<int> monthNumber(QStringView name) {
  static constexpr std::array<const char16_t*, 12> kMonths = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                              u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (name == QStringView(kMonths[i])) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

std::optional<QDateTime> build(int year, QStringView month, int day, int hour, int minute, int second) {
  const auto monthNo = monthNumber(month);
  if (!monthNo) return std::nullopt;
  const QDate date(year, *monthNo, day);
  const QTime time(hour, minute, second);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, QTimeZone::utc());
}

// RFC 850 years have two digits; they are read in the window of 50 years around 2000 HTTP asks for.
int expandTwoDigitYear(int year) { return year < 70 ? 2000 + year : 1900 + year; }

}  // namespace

std::optional<QDateTime> parseHttpDate(QStringView text) {
  static const QRegularExpression imfFixdate(
      QStringLiteral(R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\d{2}) ([A-Z][a-z]{2}) (\d{4}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
  static const QRegularExpression rfc850(QStringLiteral(
      R"(^(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (\d{2})-([A-Z][a-z]{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}) GMT$)"));
  static const QRegularExpression asctime(QStringLiteral(
      R"(^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) ([A-Z][a-z]{2}) ([ \d]\d) (\d{2}):(\d{2}):(\d{2}) (\d{4})$)"));

  const QString value = text.trimmed().toString();
  if (const auto m = imfFixdate.match(value); m.hasMatch()) {
    return build(m.captured(3).toInt(), m.capturedView(2), m.captured(1).toInt(), m.captured(4).toInt(),
                 m.captured(5).toInt(), m.captured(6).toInt());
  }
  if (const auto m = rfc850.match(value); m.hasMatch()) {
    return build(expandTwoDigitYear(m.captured(3).toInt()), m.capturedView(2), m.captured(1).toInt(),
                 m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
  }
  if (const auto m = asctime.match(value); m.hasMatch()) {
    return build(m.captured(6).toInt(), m.capturedView(1), m.captured(2).trimmed().toInt(), m.captured(3).toInt(),
                 m.captured(4).toInt(), m.captured(5).toInt());
  }
  return std::nullopt;
}

}  // namespace qor::client
