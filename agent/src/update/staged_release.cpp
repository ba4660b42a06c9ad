/*
 * Checks an unpacked release folder before it is handed on. check first requires every program of
 * the release layout. It then reads the release file and compares, in turn, its platform, its
 * version against the requested one, and that version against the installed one, stopping at the
 * first failure. installed_release_version chooses the version to compare against, from the
 * installation's release file and the agent's own version.
 */
#include "update/staged_release.h"

#include "qor/platform/current_executable.h"
#include "qor/platform/file.h"
#include "qor/release_info.h"
#include "qor/version_order.h"
#include "runtime/agent_version.h"
#include "update/update_log.h"

namespace qor::agent::update {
namespace {

const std::string kReleaseFile(ReleaseInfo::kFileName);

// Reads at most ReleaseInfo::kFileLimit bytes and tags read and parse errors with the file name,
// so the two kinds of failure can be told apart.
Result<ReleaseInfo> read_release_info(const std::filesystem::path& folder) {
  auto text = platform::read_small_file(folder / kReleaseFile, ReleaseInfo::kFileLimit);
  if (!text) return fail(std::move(text.error()).context("read " + kReleaseFile));
  auto info = ReleaseInfo::parse(*text);
  if (!info) return fail(std::move(info.error()).context("parse " + kReleaseFile));
  return info;
}

}  // namespace

Status StagedRelease::check(std::string_view requested_version, std::string_view installed_version) const {
  // The layout comes first, so a package missing a program is refused before its release file is
  // read.
  if (auto complete = check_layout(); !complete) return complete;
  auto info = read_release_info(folder_);
  if (!info) return fail(std::move(info.error()));
  if (info->platform != this_release_platform()) {
    return fail("package is for " + info->platform + ", not " + std::string(this_release_platform()));
  }
  if (info->version != requested_version) {
    return fail("package version " + info->version + " differs from the requested " + std::string(requested_version));
  }
  if (!is_newer_version(info->version, installed_version)) {
    return fail("package version " + info->version + " is not newer than the installed " +
                std::string(installed_version));
  }
  return {};
}

Status StagedRelease::check_layout() const {
  for (const auto& program : kReleasePrograms) {
    const auto name = std::filesystem::path(program.folder) / platform::executable_file_name(program.stem);
    std::error_code ec;
    // The error_code form keeps a filesystem error from throwing; such an error then counts as a
    // missing program.
    if (!std::filesystem::is_regular_file(folder_ / name, ec)) return fail("package missing " + name.string());
  }
  return {};
}

std::string installed_release_version(const std::filesystem::path& install_dir) {
  const std::string own(kAgentVersion);
  std::error_code ec;
  // No release file means no update has touched the installation yet, so the agent's own version
  // is used.
  if (!std::filesystem::exists(install_dir / kReleaseFile, ec)) return own;
  auto installed = read_release_info(install_dir);
  if (!installed) {
    kLog.warn("installed release unknown, comparing with the agent's own version: {}", installed.error().chain_text());
    return own;
  }
  // The agent's own version wins only when is_newer_version ranks it above the version in the
  // file.
  return is_newer_version(own, installed->version) ? own : installed->version;
}

}  // namespace qor::agent::update
