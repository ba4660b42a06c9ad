/*
 * Formats engine return codes and turns engine failures into errors that keep the caller's message
 * on top of the engine's own description.
 */
#include "wfp/engine/engine_error.h"

#include <fmt/format.h>

namespace qor::agent::wfp {

// For example, 255 becomes "0xff" and 0 becomes "0x0".
std::string rc_text(std::uint32_t code) { return fmt::format("0x{:x}", code); }

Error engine_error(std::string message, const platform::EngineFailure& failure) {
  // With no description the error is the message alone, rather than one with an empty cause.
  if (failure.description.empty()) return Error(std::move(message));
  return Error(failure.description).context(std::move(message));
}

}  // namespace qor::agent::wfp
