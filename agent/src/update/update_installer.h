#pragma once

#include <asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "update/installation_pipeline.h"
#include "update/update_progress.h"
#include "update/update_settings.h"

namespace qor::agent::update {

// "update.apply" and "update.status": accepts one installation at a time and runs it in the
// background on a worker thread of its own, so the agent keeps serving requests meanwhile.
class UpdateInstaller {
 public:
  using Outcome = std::expected<nlohmann::json, std::string>;

  UpdateInstaller(std::shared_ptr<UpdateProgress> progress, UpdateSettings settings, InstallationPaths paths);

  // Validates, records and starts the installation; answers before the download begins.
  asio::awaitable<Outcome> apply(std::optional<nlohmann::json> params) const;

  Outcome status() const;

 private:
  std::shared_ptr<UpdateProgress> progress_;
  UpdateSettings settings_;
  InstallationPaths paths_;
};

}  // namespace qor::agent::update
