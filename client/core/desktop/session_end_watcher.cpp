#include "core/desktop/session_end_watcher.h"

#include <QGuiApplication>
#include <QSessionManager>

namespace qor::client {

SessionEndWatcher::SessionEndWatcher() {
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // The app keeps nothing to save; the request only says the session is going.
    connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { Q_EMIT ending(); });
  }
}

}  // namespace qor::client
