#pragma once

#include <QString>
#include <expected>

namespace qor::client {

// A backend answer that does not have the agreed shape (a required member missing or mistyped,
// a bad timestamp). Not one of the backend's failure kinds: callers that handle those let it pass.
struct ParseFailure {
  QString message{};
};

template <typename T>
using ParseResult = std::expected<T, ParseFailure>;

}  // namespace qor::client
