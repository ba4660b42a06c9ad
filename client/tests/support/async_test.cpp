/*
 * Creates the single Qt application object and drives coroutine test bodies to completion on a
 * local event loop, ending the process when a body outlives its time limit.
 */
#include "async_test.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "core/desktop/application_type.h"
#include "core/state/sleep_for.h"

namespace qor::client::testing {

// The arguments are static because the application object keeps referring to argc and argv for its
// whole life.
void ensureApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "qor_client_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
}

void ensureOffscreenApplication() {
  if (QCoreApplication::instance()) return;
  // Set before the application is made, since the platform plugin is chosen at construction.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "qor_client_tests";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at exit the GUI's own statics may already be gone, and tearing the
  // application down after them crashes.
  new Application(argc, argv);
}

void runAsync(const std::function<QCoro::Task<void>()>& body, std::chrono::milliseconds timeout) {
  ensureApplication();
  QEventLoop loop;
  bool finished = false;
  auto wrapper = [&]() -> QCoro::Task<void> {
    co_await body();
    finished = true;
    loop.quit();
  };
  auto task = wrapper();
  // A body that finished without suspending has already called quit, which does nothing before
  // exec; checking here keeps the loop from waiting out the whole timeout.
  if (!finished) {
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!finished) {
    ADD_FAILURE() << "coroutine test did not finish within " << timeout.count() << " ms";
    std::fflush(nullptr);
    // Exits without unwinding, since the suspended coroutine still refers to this frame's locals.
    std::_Exit(1);
  }
}

QCoro::Task<void> settle(std::chrono::milliseconds duration) { co_await sleepFor(duration); }

}  // namespace qor::client::testing
