#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qor/error.h"
#include "qor/platform/filter_engine.h"

namespace qor::agent::wfp {

// A filter before it has a key: the engine gives it a fresh one and puts it in its sublayer.
struct FilterSpec {
  std::string display_name;
  platform::FilterLayer layer = platform::FilterLayer::outbound_connect_v4;
  platform::FilterAction action = platform::FilterAction::block;
  std::uint64_t weight = 0;
  std::vector<platform::FilterCondition> conditions;
};

// One engine session with the private sublayer it created and the filters it added there, in
// order. Move-only; whatever it still holds is removed when it is destroyed.
class WfpEngine {
 public:
  static constexpr std::string_view kSublayerName = "QOR Agent kill-switch sublayer";
  // Ahead of sublayers of ordinary weight; within the sublayer the filter weights decide.
  static constexpr std::uint16_t kSublayerWeight = 0x1000;

  // Opens a session and adds the sublayer with a fresh key. On failure nothing remains.
  static Result<WfpEngine> open(platform::FilterEngine& engine);

  WfpEngine(WfpEngine&& other) noexcept = default;
  WfpEngine& operator=(WfpEngine&& other) noexcept;
  WfpEngine(const WfpEngine&) = delete;
  WfpEngine& operator=(const WfpEngine&) = delete;
  ~WfpEngine();

  // Adds the filter with a fresh key into the sublayer; the key is kept only on success.
  Status add_filter(const FilterSpec& spec);

  std::size_t filter_count() const { return filter_keys_.size(); }
  const platform::Guid& sublayer_key() const { return sublayer_key_; }

  // Deletes every filter, in the order they were added; a failed delete is logged and skipped.
  void delete_filters();
  // Deletes the sublayer and ends the session; failures are logged. Nothing is left afterwards.
  void close();

 private:
  WfpEngine(std::unique_ptr<platform::FilterSession> session, platform::Guid sublayer_key)
      : session_(std::move(session)), sublayer_key_(sublayer_key) {}

  std::unique_ptr<platform::FilterSession> session_;
  platform::Guid sublayer_key_;
  bool sublayer_added_ = false;
  std::vector<platform::Guid> filter_keys_;
};

}  // namespace qor::agent::wfp
