#pragma once

#include <QObject>
#include <memory>

namespace qor::client {

// Tells when the desktop session ends or the system asks the app to end, so the app can take the
// tunnel down first: the session manager's request to save (log out, shut down) everywhere, and
// on Linux the termination signals (SIGTERM, SIGHUP, SIGINT), turned into an event of the loop.
// One per process: it owns the signal handling while it lives.
class SessionEndWatcher : public QObject {
  Q_OBJECT

 public:
  // This platform's watcher (each platform's implementation file, which the build picks, defines it).
  static std::unique_ptr<SessionEndWatcher> create();

 Q_SIGNALS:
  void ending();

 protected:
  // Follows the session manager's request of the running GUI application.
  SessionEndWatcher();
};

}  // namespace qor::client
