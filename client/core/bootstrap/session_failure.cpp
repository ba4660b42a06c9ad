/*
 * Prefixes the message with its source: "storage: " for a StorageFailure, otherwise "parse
 * failure: ".
 */
#include "core/bootstrap/session_failure.h"

namespace qor::client {

QString describe(const SessionFailure& failure) {
  if (const auto* storage = std::get_if<StorageFailure>(&failure)) return QStringLiteral("storage: ") + storage->message;
  return QStringLiteral("parse failure: ") + std::get<ParseFailure>(failure).message;
}

}  // namespace qor::client
