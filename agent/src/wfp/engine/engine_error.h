#pragma once

#include <cstdint>
#include <string>

#include "qor/error.h"
#include "qor/platform/filter_engine.h"

namespace qor::agent::wfp {

// A return code as lowercase hexadecimal with "0x" and no padding.
std::string rc_text(std::uint32_t code);

// A failed engine call as an error: `message` (which names the call and its code) outermost, and
// the engine's own description, when it gave one, as the cause.
Error engine_error(std::string message, const platform::EngineFailure& failure);

}  // namespace qor::agent::wfp
