/*
 * Keeps, per platform, the latest published manifest and a list of stream frames that only grows,
 * all under one mutex. publish appends a frame and wakes every waiting stream. A stream takes its
 * starting index from cursor() and then calls next_frame repeatedly, each call moving its own
 * cursor past one frame. No code here removes frames, so a cursor stays a valid index.
 */
#include "release_feed.h"

#include "sse_frames.h"

namespace qor::dev_backend {

ReleaseFeed::ReleaseFeed(std::stop_token stop) : stop_(std::move(stop)) {}

void ReleaseFeed::publish(const std::string& platform, const nlohmann::json& manifest, bool split_lines) {
  {
    std::scoped_lock lock(mutex_);
    // operator[] creates the channel on its first publish, so a platform shows up in latest,
    // cursor and summary only after something was published for it.
    Channel& channel = channels_[platform];
    channel.latest = manifest;
    channel.frames.push_back(sse_manifest_frame(manifest, split_lines));
  }
  published_.notify_all();
}

std::optional<nlohmann::json> ReleaseFeed::latest(std::string_view platform) const {
  std::scoped_lock lock(mutex_);
  const auto it = channels_.find(platform);
  if (it == channels_.end()) return std::nullopt;
  return it->second.latest;
}

std::size_t ReleaseFeed::cursor(std::string_view platform) const {
  std::scoped_lock lock(mutex_);
  const auto it = channels_.find(platform);
  return it == channels_.end() ? 0 : it->second.frames.size();
}

std::optional<std::string> ReleaseFeed::next_frame(std::string_view platform, std::size_t& cursor,
                                                   std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  const auto frame_ready = [&] {
    const auto it = channels_.find(platform);
    return it != channels_.end() && it->second.frames.size() > cursor;
  };
  // wait_for returns the predicate's value. It is false only when no new frame arrived before the
  // timeout or the stop request. A frame that is already waiting is still handed out after a stop.
  if (!published_.wait_for(lock, stop_, timeout, frame_ready)) return std::nullopt;
  // The predicate held under the lock, so the channel exists and cursor is in range. For example,
  // cursor 2 with three frames returns frames[2] and leaves cursor at 3.
  return channels_.find(platform)->second.frames[cursor++];
}

std::vector<ReleaseSummary> ReleaseFeed::summary() const {
  std::scoped_lock lock(mutex_);
  std::vector<ReleaseSummary> releases;
  for (const auto& [platform, channel] : channels_) {
    std::string version = "?";
    if (channel.latest && channel.latest->contains("version") && channel.latest->at("version").is_string()) {
      version = channel.latest->at("version").get<std::string>();
    }
    releases.push_back({platform, version});
  }
  return releases;
}

}  // namespace qor::dev_backend
