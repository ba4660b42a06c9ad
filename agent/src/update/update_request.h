#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qor::agent::update {

// The validated params of "update.apply".
struct UpdateRequest {
  std::string url;
  std::string sha256;
  std::string sig;
  std::string version;
};

// Checks the params in a fixed order and answers the first failure's text.
std::expected<UpdateRequest, std::string> validate_update_request(const std::optional<nlohmann::json>& params,
                                                                  std::string_view allowed_host);

// The host of an "https://" url: its authority after the last "@", cut at the first ":".
std::string_view url_host(std::string_view url);

}  // namespace qor::agent::update
