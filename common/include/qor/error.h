#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace qor {

// A failure as a value: its own message plus the failure that caused it, if any.
// chain_text() renders "outer: cause: cause" for logs and replies.
class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An operating-system error, described by the system's own message text.
  static Error from_errno(int code);
  static Error from_error_code(const std::error_code& code);

  const std::string& message() const { return message_; }
  const Error* cause() const { return cause_.get(); }

  // Wraps this failure as the cause of a new, outer one.
  [[nodiscard]] Error context(std::string outer) const&;
  [[nodiscard]] Error context(std::string outer) &&;

  std::string chain_text() const;

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = std::expected<T, Error>;

using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// Wraps the failure of `result` (if any) in the context `outer`, keeping a success unchanged.
template <typename T>
Result<T> with_context(Result<T> result, std::string_view outer) {
  if (result) return result;
  return std::unexpected(std::move(result.error()).context(std::string(outer)));
}

}  // namespace qor
