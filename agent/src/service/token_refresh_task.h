#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string_view>

#include "auth/session_tokens.h"
#include "qor/platform/session_directory.h"
#include "runtime/shutdown_signal.h"

namespace qor::agent::service {

// Sessions that log on later get their token within this period.
inline constexpr std::chrono::seconds kTokenRefreshPeriod{30};

// One refresh of the session tokens that ends early when the shutdown signal is raised; a failure
// is logged as the "initial" or "periodic" refresh's warning (`which`).
asio::awaitable<void> refresh_until_shutdown(auth::SessionTokens& tokens, const platform::SessionDirectory& sessions,
                                             ShutdownSignal& shutdown, std::string_view which);

// Refreshes session tokens every `period`, the first time one period after the start, until the
// shutdown signal. Periods missed while a refresh ran are made up at once.
asio::awaitable<void> run_periodic_token_refresh(std::shared_ptr<auth::SessionTokens> tokens,
                                                 std::shared_ptr<const platform::SessionDirectory> sessions,
                                                 std::shared_ptr<ShutdownSignal> shutdown,
                                                 std::chrono::steady_clock::duration period);

}  // namespace qor::agent::service
