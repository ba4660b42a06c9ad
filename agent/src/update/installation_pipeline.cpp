/*
 * Carries out one update installation as a chain of steps on the update folder. It recreates the
 * folder, downloads the package into it, checks the digest and signature, and unpacks into
 * staging. It then finds the install directory and an updater, checks the staged release, copies
 * the updater out, writes the breadcrumb and starts the updater detached. Creating, opening,
 * mapping, removing and copying in the folder all run through the progress object's
 * with_update_folder for this installation. The download's writes and the package reads go through
 * handles taken there. Each step returns a failed Status or Result, which run passes straight up,
 * so later steps never run after a failure.
 */
#include "update/installation_pipeline.h"

#include <optional>

#include "qor/existing_file.h"
#include "qor/platform/current_executable.h"
#include "qor/platform/detached_process.h"
#include "qor/platform/file.h"
#include "qor/platform/mapped_file.h"
#include "update/breadcrumb.h"
#include "update/package_extractor.h"
#include "update/package_verifier.h"
#include "update/staged_release.h"
#include "update/update_log.h"

namespace qor::agent::update {
namespace {

// An empty error_code becomes success, so each filesystem call's code can be passed straight
// through with a label.
Status from_error_code(const std::error_code& ec, std::string_view context) {
  if (!ec) return {};
  return fail(Error::from_error_code(ec).context(std::string(context)));
}

}  // namespace

InstallationPipeline::InstallationPipeline(std::shared_ptr<UpdateProgress> progress, InstallationId installation,
                                           UpdateRequest request, UpdateSettings settings, InstallationPaths paths)
    : progress_(std::move(progress)),
      installation_(installation),
      request_(std::move(request)),
      settings_(std::move(settings)),
      paths_(std::move(paths)) {}

std::filesystem::path InstallationPipeline::staged_updater() const {
  return paths_.update_folder / platform::executable_file_name(kUpdaterProgram);
}

Status InstallationPipeline::report(UpdatePhase phase) {
  // A phase that the progress object refuses ends this installation with the superseded text.
  if (!progress_->set(installation_, std::move(phase))) return fail(kSupersededText);
  return {};
}

Status InstallationPipeline::in_update_folder(const std::function<Status()>& work) {
  return progress_->with_update_folder(installation_, work);
}

Status InstallationPipeline::run() {
  // The folder is emptied first, so no file from an earlier attempt is left for the steps below to
  // see.
  if (auto ready = recreate_update_folder(); !ready) return ready;
  auto package = download();
  if (!package) return fail(std::move(package.error()));
  if (auto unpacked = verify_and_unpack(*package); !unpacked) return unpacked;
  auto installation = locate_installation();
  if (!installation) return fail(std::move(installation.error()));
  const StagedRelease staged(staging_folder());
  // The staged release is checked against both the requested version and the version in the found
  // install directory before anything is handed off.
  if (auto checked = staged.check(request_.version, installed_release_version(installation->install_dir)); !checked) {
    return checked;
  }
  return hand_off(*installation);
}

Status InstallationPipeline::recreate_update_folder() {
  return in_update_folder([this]() -> Status {
    std::error_code ignored;
    // The removal's error is ignored; only a failure to create the folder afterwards is reported.
    std::filesystem::remove_all(paths_.update_folder, ignored);
    std::error_code ec;
    std::filesystem::create_directories(paths_.update_folder, ec);
    return from_error_code(ec, "create update dir");
  });
}

Result<DownloadedPackage> InstallationPipeline::download() {
  // Created while this installation owns the folder; the writes go through the open file, so an
  // installation that has been overridden meanwhile writes only to a file its successor removed.
  std::optional<platform::WritableFile> file;
  if (auto created = in_update_folder([&]() -> Status {
        auto opened = platform::WritableFile::create_truncate(package_file(), 0600);
        if (!opened) return fail(std::move(opened.error()).context("create package file"));
        file.emplace(std::move(*opened));
        return {};
      });
      !created) {
    return fail(std::move(created.error()));
  }
  const PackageDownloader downloader(settings_.trusted_ca_file);
  // The callback returns set's answer, so the download is abandoned once the progress object no
  // longer accepts this installation.
  auto package = downloader.download(request_.url, *file, [this](std::uint64_t downloaded, std::uint64_t total) {
    return progress_->set(installation_, Downloading{.downloaded_bytes = downloaded, .total_bytes = total});
  });
  // A download that failed after this installation stopped being current reports the superseded
  // text, not the download error.
  if (!package && !progress_->is_current(installation_)) return fail(kSupersededText);
  if (!package) return package;
  // The file is closed only after a successful download, and a failed close counts as a write
  // failure.
  if (auto closed = file->close(); !closed) return fail(std::move(closed.error()).context("write package"));
  return package;
}

Status InstallationPipeline::verify_and_unpack(const DownloadedPackage& package) {
  // An empty package is refused before any key or digest work.
  if (package.size == 0) return fail("empty package");
  if (auto reported = report(Verifying{}); !reported) return reported;
  auto verifier = PackageVerifier::with_release_key(settings_.release_public_key_hex);
  if (!verifier) return fail(std::move(verifier.error()));
  // The digest taken during the download is compared with the request's before the file is mapped,
  // so a package whose digest does not match is never mapped.
  if (auto digest = PackageVerifier::check_digest(package.sha256_hex, request_.sha256); !digest) return digest;

  // The signature check and the unpacking read the package through one read-only mapping of the
  // file (which only the agent writes), taken while this installation still owns the folder; the
  // package's pages stay the file's, not the agent's own memory.
  std::optional<platform::ReadOnlyMapping> mapping;
  if (auto mapped = in_update_folder([&]() -> Status {
        auto opened = platform::ReadOnlyMapping::open(package_file());
        if (!opened) return fail(std::move(opened.error()).context("map package"));
        mapping.emplace(std::move(*opened));
        return {};
      });
      !mapped) {
    return mapped;
  }
  const auto bytes = mapping->bytes();
  // The signature covers the whole mapped file, the same bytes that the unpacking reads next.
  if (auto signature = verifier->check_signature(bytes, request_.sig); !signature) return signature;
  kLog.info("update: package verified (sha256 + ed25519), {} bytes", bytes.size());
  if (auto unpacked = unpack(bytes); !unpacked) return unpacked;
  // The mapping is released before the package file is removed. The removal's own error is
  // ignored.
  mapping.reset();
  // The unpacked tree is all the updater needs; the package would only take up the disk.
  return in_update_folder([this]() -> Status {
    std::error_code ignored;
    std::filesystem::remove(package_file(), ignored);
    return {};
  });
}

Status InstallationPipeline::unpack(std::span<const std::uint8_t> package) {
  if (auto reported = report(Extracting{}); !reported) return reported;
  if (auto created = in_update_folder([this]() -> Status {
        std::error_code ec;
        std::filesystem::create_directories(staging_folder(), ec);
        return from_error_code(ec, "create staging");
      });
      !created) {
    return created;
  }
  // The extractor gets a gate that routes each entry's write through in_update_folder, the same
  // check of ownership that the pipeline's own steps use.
  const PackageExtractor extractor([this](const std::function<Status()>& work) { return in_update_folder(work); });
  return extractor.extract(package, staging_folder());
}

Result<InstallationPipeline::Installation> InstallationPipeline::locate_installation() const {
  // Example: an agent at /opt/qor/bin/qor-agent gives the agent folder /opt/qor/bin and the
  // install dir /opt/qor.
  std::filesystem::path agent = paths_.agent_executable;
  if (agent.empty()) {
    auto running = platform::current_executable();
    if (!running) return fail(std::move(running.error()).context("current_exe"));
    agent = std::move(*running);
  }
  const auto agent_folder = agent.parent_path();
  // These checks catch paths at the root, where parent_path returns nothing or the path itself.
  if (agent_folder.empty() || agent_folder == agent) return fail("agent exe has no parent");
  const auto install_dir = agent_folder.parent_path();
  if (install_dir.empty() || install_dir == agent_folder) return fail("install dir resolve");

  const std::string updater_name = platform::executable_file_name(kUpdaterProgram);
  // A release brings its own updater; an older one next to the agent will do otherwise.
  for (const auto& candidate : {staging_folder() / "agent" / updater_name, agent_folder / updater_name}) {
    if (is_existing_file(candidate)) return Installation{.install_dir = install_dir, .updater = candidate};
  }
  return fail("qor-updater.exe not found (package nor install)");
}

Status InstallationPipeline::hand_off(const Installation& installation) {
  // The updater runs from a copy outside both the staging and the installation folders, so it
  // can replace both.
  if (auto staged = in_update_folder([&]() -> Status {
        if (auto copied = platform::copy_file_replace(installation.updater, staged_updater()); !copied) {
          return fail(std::move(copied.error()).context("stage updater to temp"));
        }
        std::error_code ec;
        // Mode 0755 replaces the copy's permissions so it can be executed. A failure to set them
        // fails the staging.
        std::filesystem::permissions(staged_updater(), std::filesystem::perms(0755),
                                     std::filesystem::perm_options::replace, ec);
        return from_error_code(ec, "stage updater to temp");
      });
      !staged) {
    return staged;
  }

  // The client program is expected directly in the install dir, not in the agent folder.
  const Breadcrumb breadcrumb{
      .staging_dir = staging_folder(),
      .install_dir = installation.install_dir,
      .ui_exe = installation.install_dir / platform::executable_file_name(kClientProgram),
      .service_name = kServiceName,
      .version = request_.version,
  };
  if (auto written = in_update_folder([&]() -> Status {
        auto result = breadcrumb.write(breadcrumb_file());
        if (!result) return fail(std::move(result.error()).context("write breadcrumb"));
        return {};
      });
      !written) {
    return written;
  }

  // Applying is reported before the launch, so an installation that has lost the folder stops
  // before any updater starts.
  if (auto reported = report(Applying{.version = request_.version}); !reported) return reported;
  if (auto started = in_update_folder([&]() -> Status {
        std::error_code ec;
        auto temporary = std::filesystem::temp_directory_path(ec);
        // Without a temporary folder, the updater starts in the root folder.
        if (ec) temporary = "/";
        platform::DetachedLaunch launch{.program = staged_updater(),
                                        .arguments = {breadcrumb_file().string()},
                                        .working_folder = temporary,
                                        .environment = std::nullopt,
                                        .credentials = std::nullopt,
                                        .break_away = true};
        auto launched = platform::start_detached(launch);
        // If the launch with break_away fails, it is retried once without it; only the second
        // failure is returned.
        if (!launched) {
          kLog.warn("spawn updater with breakaway failed: {}; retrying without", launched.error().chain_text());
          launch.break_away = false;
          launched = platform::start_detached(launch);
        }
        if (!launched) return fail(std::move(launched.error()).context("spawn qor-updater.exe"));
        return {};
      });
      !started) {
    return started;
  }
  kLog.info("update: detached qor-updater.exe launched for {}", request_.version);
  return {};
}

}  // namespace qor::agent::update
