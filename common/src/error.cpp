/*
 * Builds Error values and their cause chains. context() makes a copy, or a move, of the error and
 * sets it as the shared cause of a new outer error. chain_text() walks that chain.
 */
#include "qor/error.h"

#include <cstring>

namespace qor {

Error Error::from_errno(int code) { return Error(std::generic_category().message(code)); }

Error Error::from_error_code(const std::error_code& code) { return Error(code.message()); }

Error Error::context(std::string outer) const& {
  Error wrapped(std::move(outer));
  wrapped.cause_ = std::make_shared<const Error>(*this);
  return wrapped;
}

Error Error::context(std::string outer) && {
  Error wrapped(std::move(outer));
  wrapped.cause_ = std::make_shared<const Error>(std::move(*this));
  return wrapped;
}

std::string Error::chain_text() const {
  std::string text = message_;
  // Example: "open" wrapped by context("load") gives "load: open".
  for (const Error* cause = cause_.get(); cause != nullptr; cause = cause->cause_.get()) {
    text += ": ";
    text += cause->message_;
  }
  return text;
}

}  // namespace qor
