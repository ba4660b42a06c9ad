#pragma once

#include <QString>
#include <expected>
#include <variant>

#include "core/api/http_failure.h"
#include "core/api/parse_failure.h"

namespace qor::client {

enum class MeApiErrorKind {
  network,             // no usable connection: a time limit or a broken connection
  badRequest,          // 400
  unauthorized,        // 401 the token refresh did not cure
  forbidden,           // 403, with a reason word
  gone,                // 410, with a reason word
  serviceUnavailable,  // 503
  server,              // anything else, and a success without a body
};

// The failure family of the account API.
struct MeApiError {
  MeApiErrorKind kind{};
  // Only for forbidden and gone.
  QString reason{};

  // The kind's name as written to the diagnostic log, e.g. "MeServerError".
  QString name() const;
  bool operator==(const MeApiError&) const = default;

  // Maps a failed exchange to its kind.
  static MeApiError fromHttpFailure(const HttpFailure& failure);
};

// What an account API call can fail with: a backend failure, or an answer of the wrong shape.
using MeFailure = std::variant<MeApiError, ParseFailure>;

template <typename T>
using MeResult = std::expected<T, MeFailure>;

// The backend failure inside, when the failure is one.
inline const MeApiError* asMeApiError(const MeFailure& failure) { return std::get_if<MeApiError>(&failure); }

QString describe(const MeFailure& failure);

}  // namespace qor::client
