/*
 * Starts update installations. apply validates the request, takes a new installation id from the
 * shared UpdateProgress, and launches a detached worker that runs the pipeline and records its end
 * through conclude. The worker shares the progress object, so status reads the same phase the
 * worker writes.
 */
#include "update/update_installer.h"

#include <exception>
#include <thread>

#include "update/update_log.h"

namespace qor::agent::update {
namespace {

// Ends an installation: records its outcome unless a newer installation has taken over.
void conclude(UpdateProgress& progress, InstallationId installation, const Status& result) {
  // Success records no phase here; the phase is left as it stands.
  if (result) {
    kLog.info("update: installer handed off, awaiting service stop");
  } else if (!progress.is_current(installation)) {
    kLog.warn("update abandoned, a newer installation took over: {}", result.error().chain_text());
  } else {
    const std::string text = result.error().chain_text();
    kLog.error("update failed: {}", text);
    progress.set(installation, Failed{.error = text});
  }
}

// Downloading, hashing and unpacking block, so each installation gets a thread of its own;
// nothing waits for it, and it concludes the installation itself.
void start_worker(std::shared_ptr<UpdateProgress> progress, InstallationId installation,
                  std::shared_ptr<InstallationPipeline> pipeline) {
  // The thread is detached, so its copies of both shared pointers keep the progress and the
  // pipeline alive after apply returns or the installer is destroyed.
  std::thread([progress, installation, pipeline] {
    try {
      conclude(*progress, installation, pipeline->run());
    } catch (const std::exception& e) {
      kLog.error("update task join error: {}", e.what());
      // An exception still ends the installation as Failed; set refuses this write if a newer
      // installation was accepted meanwhile.
      progress->set(installation, Failed{.error = std::string("internal: ") + e.what()});
    } catch (...) {
      kLog.error("update task join error: unknown exception");
      progress->set(installation, Failed{.error = "internal: unknown exception"});
    }
  }).detach();
}

}  // namespace

UpdateInstaller::UpdateInstaller(std::shared_ptr<UpdateProgress> progress, UpdateSettings settings,
                                 InstallationPaths paths)
    : progress_(std::move(progress)), settings_(std::move(settings)), paths_(std::move(paths)) {}

asio::awaitable<UpdateInstaller::Outcome> UpdateInstaller::apply(std::optional<nlohmann::json> params) const {
  // Validation runs before begin, so a bad request never takes the installation slot or resets the
  // phase.
  auto request = validate_update_request(params, settings_.allowed_host);
  if (!request) co_return std::unexpected(std::move(request.error()));
  const auto installation = progress_->begin(UpdateProgress::Clock::now());
  if (!installation) co_return std::unexpected(installation.error());

  auto pipeline =
      std::make_shared<InstallationPipeline>(progress_, *installation, std::move(*request), settings_, paths_);
  start_worker(progress_, *installation, std::move(pipeline));
  // Answers at once with the phase begin has just set; the download itself runs on the worker.
  co_return nlohmann::json{{"accepted", true}, {"phase", "downloading"}};
}

UpdateInstaller::Outcome UpdateInstaller::status() const { return status_json(progress_->snapshot()); }

}  // namespace qor::agent::update
