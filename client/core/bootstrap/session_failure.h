#pragma once

#include <QString>
#include <variant>

#include "core/api/parse_failure.h"
#include "core/storage/storage_failure.h"

namespace qor::client {

// What stops a session step short: an answer of the wrong shape, or storage that refused.
using SessionFailure = std::variant<ParseFailure, StorageFailure>;

// The failure as one line, for the log or for a message built from it.
QString describe(const SessionFailure& failure);

}  // namespace qor::client
