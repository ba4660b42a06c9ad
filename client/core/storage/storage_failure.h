#pragma once

#include <QString>
#include <expected>

namespace qor::client {

// A store that could not be read or written (no keyring running, a denied write...).
struct StorageFailure {
  QString message{};
};

template <typename T>
using StorageResult = std::expected<T, StorageFailure>;

}  // namespace qor::client
