/*
 * Builds the text of server-sent-event frames. Each frame ends with a blank line, which separates
 * events on the stream.
 */
#include "sse_frames.h"

#include <sstream>

namespace qor::dev_backend {

std::string sse_manifest_frame(const nlohmann::json& manifest, bool split_lines) {
  std::string frame = "event: manifest\n";
  if (!split_lines) {
    frame += "data: " + manifest.dump() + "\n";
  } else {
    // dump escapes newlines inside strings, so each line read by getline is one whole line of the
    // pretty-printed JSON.
    std::istringstream lines(manifest.dump(2));
    for (std::string line; std::getline(lines, line);) frame += "data: " + line + "\n";
  }
  return frame + "\n";
}

std::string sse_heartbeat_frame(TimePoint now) {
  return "event: heartbeat\ndata: " + nlohmann::json{{"ts", iso8601(now)}}.dump() + "\n\n";
}

}  // namespace qor::dev_backend
