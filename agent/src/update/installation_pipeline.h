#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "qor/error.h"
#include "update/package_downloader.h"
#include "update/update_progress.h"
#include "update/update_request.h"
#include "update/update_settings.h"

namespace qor::agent::update {

// Where the installer works.
struct InstallationPaths {
  std::filesystem::path update_folder;
  // The installed agent program; empty means the running program.
  std::filesystem::path agent_executable;
};

// One installation from download to the started updater: blocking, run on a worker thread.
// The package goes to a file in the update folder, is verified and unpacked from there, and the
// unpacked release is checked before the updater gets it. Reports its phases to the progress and
// stops, touching nothing more, once a newer installation has been accepted.
class InstallationPipeline {
 public:
  // The service the updater restarts and the programs it deals with.
  static constexpr const char* kServiceName = "qor-agent";
  static constexpr const char* kClientProgram = "qor_client";
  static constexpr const char* kUpdaterProgram = "qor-updater";

  InstallationPipeline(std::shared_ptr<UpdateProgress> progress, InstallationId installation, UpdateRequest request,
                       UpdateSettings settings, InstallationPaths paths);

  Status run();

 private:
  struct Installation {
    std::filesystem::path install_dir;
    std::filesystem::path updater;  // the updater to stage
  };

  Status report(UpdatePhase phase);
  Status in_update_folder(const std::function<Status()>& work);

  Status recreate_update_folder();
  Result<DownloadedPackage> download();
  Status verify_and_unpack(const DownloadedPackage& package);
  Status unpack(std::span<const std::uint8_t> package);
  Result<Installation> locate_installation() const;
  Status hand_off(const Installation& installation);

  std::filesystem::path package_file() const { return paths_.update_folder / "package.zip"; }
  std::filesystem::path staging_folder() const { return paths_.update_folder / "staging"; }
  std::filesystem::path staged_updater() const;
  std::filesystem::path breadcrumb_file() const { return paths_.update_folder / "breadcrumb.json"; }

  std::shared_ptr<UpdateProgress> progress_;
  InstallationId installation_;
  UpdateRequest request_;
  UpdateSettings settings_;
  InstallationPaths paths_;
};

}  // namespace qor::agent::update
