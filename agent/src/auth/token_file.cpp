#include "auth/token_file.h"

#include <array>
#include <cstdint>

#include "qor/hex.h"
#include "qor/platform/file.h"
#include "qor/platform/secure_random.h"

namespace qor::agent::auth {
namespace {

constexpr unsigned kTokenFileMode = 0600;

Status write_into(const std::filesystem::path& app_data, std::string_view token) {
  const std::filesystem::path folder = app_data / "com.qor";
  if (auto created = platform::create_private_directories(folder); !created) {
    return fail(std::move(created.error()).context("mkdir LOCALAPPDATA\\com.qor"));
  }
  const std::filesystem::path temporary = folder / "agent.tok.tmp";
  auto file = platform::WritableFile::create_truncate(temporary, kTokenFileMode);
  if (!file) return fail(std::move(file.error()).context("create temp token file"));
  if (auto written = file->write_all(token); !written) return written;
  if (auto synced = file->sync(); !synced) return synced;
  if (auto closed = file->close(); !closed) return closed;

  std::error_code ignored;
  std::filesystem::remove(folder / "agent.tok", ignored);
  if (auto renamed = platform::rename_replace(temporary, folder / "agent.tok"); !renamed) {
    return fail(std::move(renamed.error()).context("rename token file into place"));
  }
  return {};
}

}  // namespace

std::string make_session_token() {
  std::array<std::uint8_t, 32> bytes{};
  platform::fill_secure_random(bytes);
  return to_hex(bytes);
}

Status write_token_file(platform::SessionUser& user, const platform::Session& session, std::string_view token) {
  auto impersonation = user.impersonate(session);
  if (!impersonation) return fail(std::move(impersonation.error()).context("ImpersonateLoggedOnUser"));
  // The impersonation ends when `impersonation` goes out of scope, whatever happens below.
  auto app_data = (*impersonation)->local_app_data();
  if (!app_data) return fail(std::move(app_data.error()).context("SHGetKnownFolderPath"));
  return write_into(*app_data, token);
}

}  // namespace qor::agent::auth
