#pragma once

#include <QCoroTask>
#include <chrono>
#include <functional>

namespace qor::client::testing {

// Lets the event loop run until the condition holds; false when it never did within the limit.
QCoro::Task<bool> waitUntil(std::function<bool()> condition,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace qor::client::testing
