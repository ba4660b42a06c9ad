#pragma once

#include <chrono>
#include <stop_token>

namespace qor::dev_backend {

// Waits until `due` unless the server stops first; false when it stopped.
bool wait_unless_stopped(const std::stop_token& stop, std::chrono::steady_clock::time_point due);

}  // namespace qor::dev_backend
