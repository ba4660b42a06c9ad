#pragma once

#include <QCoroTask>
#include <chrono>
#include <functional>

#include "qt_print.h"
#include "wait_until.h"

namespace qor::client::testing {

// Creates the Qt application object of the test program once (event loop, processes).
void ensureApplication();
// The desktop app's kind of application object (windows, the tray icon) on the offscreen platform;
// called before anything else in a test program that needs it.
void ensureOffscreenApplication();

// Runs a coroutine test body on a Qt event loop and fails the test when it does not finish
// within the time limit (the process then ends, since the body can no longer be unwound safely).
void runAsync(const std::function<QCoro::Task<void>()>& body,
              std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Lets the event loop run for a while (timers, signals) inside a coroutine test.
QCoro::Task<void> settle(std::chrono::milliseconds duration);

}  // namespace qor::client::testing
