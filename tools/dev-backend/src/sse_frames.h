#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "time_text.h"

namespace qor::dev_backend {

// "event: manifest" with the manifest as data: on one line, or pretty-printed over one
// "data:" line per JSON line, which readers must join back together.
std::string sse_manifest_frame(const nlohmann::json& manifest, bool split_lines);

// A frame readers skip by its event name; it keeps proxies and idle timers from closing the stream.
std::string sse_heartbeat_frame(TimePoint now);

}  // namespace qor::dev_backend
