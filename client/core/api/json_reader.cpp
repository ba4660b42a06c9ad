/*
 * Reads typed members from a JSON object. Only the first problem is recorded, in a failure slot
 * shared with every nested reader made from this one, so a single finish() on the outer reader
 * reports a failure from any depth. A value that is not an object is swapped for an empty object,
 * so later reads fail as missing instead of touching the wrong type. Required getters check
 * presence through _member, then reuse their optional form for the type check.
 */
#include "core/api/json_reader.h"

namespace qor::client {

namespace {
// Read in place of a non-object value or a missing required object, so _value is never null.
const nlohmann::json kEmptyObject = nlohmann::json::object();
}  // namespace

JsonReader::JsonReader(const nlohmann::json& value, QString where)
    : JsonReader(&value, std::move(where), std::make_shared<std::optional<ParseFailure>>()) {}

// The where text is kept even when the value is replaced; for example, a string given for "device"
// records "device is not an object".
JsonReader::JsonReader(const nlohmann::json* value, QString where,
                       std::shared_ptr<std::optional<ParseFailure>> failure)
    : _value(value), _where(std::move(where)), _failure(std::move(failure)) {
  if (!_value->is_object()) {
    if (!failed()) *_failure = ParseFailure{_where + QStringLiteral(" is not an object")};
    _value = &kEmptyObject;
  }
}

// The message reads where.key problem, for example "profile.version is missing".
void JsonReader::_fail(const char* key, const char* problem) {
  if (failed()) return;
  *_failure = ParseFailure{QStringLiteral("%1.%2 %3").arg(_where, QString::fromUtf8(key), QString::fromUtf8(problem))};
}

const nlohmann::json* JsonReader::_member(const char* key, bool required) {
  const auto it = _value->find(key);
  // Null counts the same as absent, so an optional member may be null and a required one may not.
  if (it == _value->end() || it->is_null()) {
    if (required) _fail(key, "is missing");
    return nullptr;
  }
  return &*it;
}

std::optional<QString> JsonReader::optionalString(const char* key) {
  const auto* member = _member(key, false);
  if (!member) return std::nullopt;
  if (!member->is_string()) {
    _fail(key, "is not a string");
    return std::nullopt;
  }
  return QString::fromStdString(member->get<std::string>());
}

QString JsonReader::string(const char* key) {
  // The member is looked up twice: once here to record a missing one, then inside optionalString
  // for the type check.
  if (!_member(key, true)) return {};
  return optionalString(key).value_or(QString());
}

std::optional<bool> JsonReader::optionalBoolean(const char* key) {
  const auto* member = _member(key, false);
  if (!member) return std::nullopt;
  if (!member->is_boolean()) {
    _fail(key, "is not a boolean");
    return std::nullopt;
  }
  return member->get<bool>();
}

bool JsonReader::boolean(const char* key) {
  if (!_member(key, true)) return false;
  return optionalBoolean(key).value_or(false);
}

std::optional<qint64> JsonReader::optionalInteger(const char* key) {
  const auto* member = _member(key, false);
  if (!member) return std::nullopt;
  if (member->is_number_integer()) return member->get<qint64>();
  // A whole number written with a fraction part (3.0) still counts.
  if (member->is_number_float()) {
    const double number = member->get<double>();
    // The round trip through qint64 keeps 3.0 as 3 but rejects 3.5, which falls through to the
    // failure below.
    if (number == static_cast<double>(static_cast<qint64>(number))) return static_cast<qint64>(number);
  }
  _fail(key, "is not a whole number");
  return std::nullopt;
}

qint64 JsonReader::integer(const char* key) {
  if (!_member(key, true)) return 0;
  return optionalInteger(key).value_or(0);
}

std::optional<QDateTime> JsonReader::optionalTimestamp(const char* key) {
  // The string check comes first, so a number given here fails as "is not a string".
  const auto text = optionalString(key);
  if (!text) return std::nullopt;
  QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
  if (!time.isValid()) {
    _fail(key, "is not an ISO-8601 timestamp");
    return std::nullopt;
  }
  return time;
}

QDateTime JsonReader::timestamp(const char* key) {
  if (!_member(key, true)) return {};
  return optionalTimestamp(key).value_or(QDateTime());
}

std::optional<QString> JsonReader::optionalScalarText(const char* key) {
  const auto* member = _member(key, false);
  if (!member) return std::nullopt;
  if (member->is_string()) return QString::fromStdString(member->get<std::string>());
  // Numbers and booleans keep their JSON spelling (true gives "true", 1.5 gives "1.5"), while
  // arrays and objects fail.
  if (member->is_primitive()) return QString::fromStdString(member->dump());
  _fail(key, "is not a scalar");
  return std::nullopt;
}

std::optional<JsonReader> JsonReader::optionalObject(const char* key) {
  const auto* member = _member(key, false);
  if (!member) return std::nullopt;
  // A present member that is not an object is reported by the nested constructor under the nested
  // path.
  return JsonReader(member, _where + u'.' + QString::fromUtf8(key), _failure);
}

JsonReader JsonReader::object(const char* key) {
  const auto* member = _member(key, true);
  // A missing object still yields a reader over the empty object, so callers can chain reads
  // without checks. Its reads add nothing, because the failure is already set.
  return JsonReader(member ? member : &kEmptyObject, _where + u'.' + QString::fromUtf8(key), _failure);
}

std::vector<JsonReader> JsonReader::optionalObjectArray(const char* key) {
  std::vector<JsonReader> elements;
  const auto* member = _member(key, false);
  if (!member) return elements;
  if (!member->is_array()) {
    _fail(key, "is not an array");
    return elements;
  }
  const QString where = _where + u'.' + QString::fromUtf8(key);
  // All elements share one path ending in [], so a failure message does not say which index
  // failed. Each element that is not an object fails through the constructor.
  for (const auto& element : *member) elements.push_back(JsonReader(&element, where + QStringLiteral("[]"), _failure));
  return elements;
}

}  // namespace qor::client
