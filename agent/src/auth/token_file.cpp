/*
 * Creates session tokens and writes them to a user's private token file through the platform's
 * user-file operation. Each failed step's error gets a short label of the step added, and a failed
 * content write passes its error on as it is.
 */
#include "auth/token_file.h"

#include <array>
#include <cstdint>
#include <optional>

#include "qor/hex.h"
#include "qor/platform/secure_random.h"

namespace qor::agent::auth {
namespace {

// The context each step's failure is reported in; writing the content adds none.
std::optional<std::string> step_context(platform::UserFileStep step) {
  switch (step) {
    case platform::UserFileStep::act_as_user: return "ImpersonateLoggedOnUser";
    case platform::UserFileStep::find_app_data: return "SHGetKnownFolderPath";
    case platform::UserFileStep::open_folder: return "mkdir LOCALAPPDATA\\com.qor";
    case platform::UserFileStep::create_temporary: return "create temp token file";
    case platform::UserFileStep::write_temporary: return std::nullopt;
    case platform::UserFileStep::replace: return "rename token file into place";
  }
  // Reached only for a step value outside the listed cases. Its error is then passed on without a
  // label.
  return std::nullopt;
}

}  // namespace

std::string make_session_token() {
  // The 32 random bytes are written into the array and then turned into text with to_hex.
  std::array<std::uint8_t, 32> bytes{};
  platform::fill_secure_random(bytes);
  return to_hex(bytes);
}

asio::awaitable<Status> write_token_file(platform::SessionUser& user, platform::Session session, std::string token) {
  platform::UserPrivateFile file{.folder = "com.qor", .name = "agent.tok", .content = std::move(token)};
  auto written = co_await user.replace_private_file(std::move(session), std::move(file));
  if (written) co_return Status{};
  // The failure carries both the step that failed and its error. The error is moved out to build
  // the returned failure.
  platform::UserFileFailure& failure = written.error();
  const auto context = step_context(failure.step);
  // A failed content write (write_temporary) has no label, so its error is returned unchanged.
  if (!context) co_return fail(std::move(failure.error));
  co_return fail(std::move(failure.error).context(*context));
}

}  // namespace qor::agent::auth
