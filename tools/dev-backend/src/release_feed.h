#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace qor::dev_backend {

struct ReleaseSummary {
  std::string platform;
  std::string version;
};

// Published release manifests per platform, and the frames the update stream sends for them.
// Every stream keeps a cursor into its platform's frames, so each publish reaches every reader.
class ReleaseFeed {
 public:
  explicit ReleaseFeed(std::stop_token stop);

  void publish(const std::string& platform, const nlohmann::json& manifest, bool split_lines);
  std::optional<nlohmann::json> latest(std::string_view platform) const;
  // Where a stream opened now starts reading.
  std::size_t cursor(std::string_view platform) const;
  // The next frame after `cursor` (advancing it); none when `timeout` passes or the server stops.
  std::optional<std::string> next_frame(std::string_view platform, std::size_t& cursor,
                                        std::chrono::milliseconds timeout) const;
  std::vector<ReleaseSummary> summary() const;

 private:
  struct Channel {
    std::vector<std::string> frames;
    std::optional<nlohmann::json> latest;
  };

  std::stop_token stop_;
  mutable std::mutex mutex_;
  mutable std::condition_variable_any published_;
  std::map<std::string, Channel, std::less<>> channels_;
};

}  // namespace qor::dev_backend
