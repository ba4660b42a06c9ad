#pragma once

#include <QDateTime>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/api/parse_failure.h"

namespace qor::client {

// Reads members of one JSON object by the rules of the backend's answers: required members must be
// present with their type, optional ones may be absent or null, and a present member of the wrong
// type fails. The first failure sticks (shared with nested readers); getters then give defaults
// and `finish` reports it.
class JsonReader {
 public:
  // `where` names the object in failure messages.
  JsonReader(const nlohmann::json& value, QString where);

  QString string(const char* key);
  std::optional<QString> optionalString(const char* key);
  bool boolean(const char* key);
  std::optional<bool> optionalBoolean(const char* key);
  qint64 integer(const char* key);
  std::optional<qint64> optionalInteger(const char* key);
  QDateTime timestamp(const char* key);
  std::optional<QDateTime> optionalTimestamp(const char* key);
  // Any JSON scalar, as its text form (a number 123 gives "123").
  std::optional<QString> optionalScalarText(const char* key);
  JsonReader object(const char* key);
  std::optional<JsonReader> optionalObject(const char* key);
  // The elements of an array member (absent or null gives none), each required to be an object.
  std::vector<JsonReader> optionalObjectArray(const char* key);

  bool failed() const { return _failure->has_value(); }

  template <typename T>
  ParseResult<T> finish(T value) const {
    if (failed()) return std::unexpected(**_failure);
    return value;
  }

 private:
  JsonReader(const nlohmann::json* value, QString where, std::shared_ptr<std::optional<ParseFailure>> failure);

  // The member when present and not null; records a failure when it is required and missing.
  const nlohmann::json* _member(const char* key, bool required);
  void _fail(const char* key, const char* problem);

  const nlohmann::json* _value;
  QString _where;
  std::shared_ptr<std::optional<ParseFailure>> _failure;
};

}  // namespace qor::client
