#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace qor::fake_singbox {

// What the fake needs of the system it runs on.

enum class StopRequest { none, terminate, interrupt };

// From here on, termination requests are collected for wait_for_stop_request instead of ending
// the process. Call before anything else.
void hold_stop_requests();

// Waits up to `limit` for a termination request.
StopRequest wait_for_stop_request(std::chrono::steady_clock::duration limit);

unsigned long current_process_id();

// Creates the TUN interface `name` for the life of the process; the reason when it cannot.
std::optional<std::string> create_tun(const std::string& name);

}  // namespace qor::fake_singbox
