/*
 * Parses the three HTTP date forms into a UTC QDateTime. Each form is a fixed sequence of reads on
 * a DateReader, which walks the text left to right and sets a failure flag at the first mismatch;
 * later reads then fail without moving, so each form reads every field in turn and checks only
 * atEnd() at the end. parseHttpDate trims the text and tries the forms in turn, and build()
 * rejects values that make no real date or time.
 */
#include "core/diagnostics/http_date.h"

#include <QTimeZone>
#include <array>

namespace qor::client {

namespace {

// Reads a date's fields left to right; any mismatch leaves it failed.
class DateReader {
 public:
  explicit DateReader(QStringView text) : _text(text) {}

  bool literal(QStringView expected) {
    // The assignment both sets the failure and returns false.
    if (!_ok || !_text.mid(_at).startsWith(expected)) return _ok = false;
    _at += expected.size();
    return true;
  }

  // Exactly `width` characters: digits, or (leadingSpace) a space before the last digit.
  int number(qsizetype width, bool leadingSpace = false) {
    // On failure the value returned is 0; the field keeps this dummy, but atEnd() then rejects the
    // whole parse.
    if (!_ok || _at + width > _text.size()) return _ok = false;
    int value = 0;
    for (qsizetype i = 0; i < width; ++i) {
      const QChar c = _text[_at + i];
      // E.g. " 6" with width 2 skips the space and reads 6, and "06" reads 6 as well.
      if (leadingSpace && i == 0 && width > 1 && c == u' ') continue;
      if (!c.isDigit()) return _ok = false;
      value = value * 10 + c.digitValue();
    }
    _at += width;
    return value;
  }

  // One of `names`; its index.
  template <std::size_t N>
  int oneOf(const std::array<const char16_t*, N>& names) {
    // The first name that begins the remaining text wins; its index is returned, or 0 with the
    // reader failed when none matches.
    for (std::size_t i = 0; _ok && i < N; ++i) {
      const QStringView name(names[i]);
      if (_text.mid(_at).startsWith(name)) {
        _at += name.size();
        return static_cast<int>(i);
      }
    }
    return _ok = false;
  }

  // True only when every read succeeded and nothing is left over, so trailing text fails the form.
  bool atEnd() const { return _ok && _at == _text.size(); }

 private:
  QStringView _text;
  qsizetype _at = 0;
  bool _ok = true;
};

constexpr std::array<const char16_t*, 12> kMonths = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                     u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr std::array<const char16_t*, 7> kDays = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
constexpr std::array<const char16_t*, 7> kLongDays = {u"Monday", u"Tuesday",  u"Wednesday", u"Thursday",
                                                      u"Friday", u"Saturday", u"Sunday"};

struct Fields {
  // month is zero-based, being the index into kMonths; build() adds one.
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

void readTime(DateReader& reader, Fields& fields) {
  fields.hour = reader.number(2);
  reader.literal(u":");
  fields.minute = reader.number(2);
  reader.literal(u":");
  fields.second = reader.number(2);
}

std::optional<QDateTime> build(const Fields& fields) {
  const QDate date(fields.year, fields.month + 1, fields.day);
  const QTime time(fields.hour, fields.minute, fields.second);
  // Out-of-range values such as 30 February or hour 24 make QDate or QTime invalid, so the parse
  // fails instead of rolling over.
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  return QDateTime(date, time, QTimeZone::utc());
}

// The two forms that begin with the weekday: IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT" and
// RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT". Two-digit years are read in the window of 50 years
// around 2000 that HTTP asks for.
std::optional<QDateTime> weekdayFirst(QStringView text, const std::array<const char16_t*, 7>& days,
                                      QStringView separator, qsizetype yearDigits) {
  DateReader reader(text);
  Fields fields;
  // The weekday is read for the shape only and is not checked against the date.
  reader.oneOf(days);
  reader.literal(u", ");
  fields.day = reader.number(2);
  reader.literal(separator);
  fields.month = reader.oneOf(kMonths);
  reader.literal(separator);
  fields.year = reader.number(yearDigits);
  // E.g. "94" becomes 1994 and "69" becomes 2069.
  if (yearDigits == 2) fields.year += fields.year < 70 ? 2000 : 1900;
  reader.literal(u" ");
  readTime(reader, fields);
  reader.literal(u" GMT");
  return reader.atEnd() ? build(fields) : std::nullopt;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<QDateTime> asctime(QStringView text) {
  DateReader reader(text);
  Fields fields;
  reader.oneOf(kDays);
  reader.literal(u" ");
  fields.month = reader.oneOf(kMonths);
  reader.literal(u" ");
  fields.day = reader.number(2, /*leadingSpace=*/true);
  reader.literal(u" ");
  readTime(reader, fields);
  reader.literal(u" ");
  fields.year = reader.number(4);
  return reader.atEnd() ? build(fields) : std::nullopt;
}

}  // namespace

std::optional<QDateTime> parseHttpDate(QStringView text) {
  const QStringView value = text.trimmed();
  // Each attempt starts a fresh reader on the same text; the first form that reads to the end
  // wins.
  if (auto parsed = weekdayFirst(value, kDays, u" ", 4)) return parsed;
  if (auto parsed = weekdayFirst(value, kLongDays, u"-", 2)) return parsed;
  return asctime(value);
}

}  // namespace qor::client
