#pragma once

#include <nlohmann/json.hpp>

namespace qor::client {

// The device's tunnel profile, a sing-box configuration object exactly as the backend sent it
// (member order kept).
//
// A class of its own rather than the bare JSON value: JSON converts from nearly anything, even
// nullptr, and a result type that does breaks comparisons inside the coroutine machinery.
class DeviceProfile {
 public:
  explicit DeviceProfile(nlohmann::ordered_json config) : _config(std::move(config)) {}

  const nlohmann::ordered_json& config() const& { return _config; }
  nlohmann::ordered_json config() && { return std::move(_config); }

 private:
  nlohmann::ordered_json _config;
};

}  // namespace qor::client
