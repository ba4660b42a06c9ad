/*
 * Sends notifications to the session bus's notification server with asynchronous Notify calls;
 * initialize must succeed first, and each reply's id is remembered per tag so the next
 * notification of that tag replaces the one shown.
 */
#include "core/desktop/freedesktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "core/desktop/desktop_texts.h"
#include "core/desktop/system_notifier.h"

namespace qor::client {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The server's default display time.
constexpr int kDefaultTimeout = -1;

}  // namespace

FreedesktopNotifier::FreedesktopNotifier(Options options) : _options(std::move(options)) {}

bool FreedesktopNotifier::initialize() {
  _bus = QDBusConnection::sessionBus();
  // Without a connected session bus every later show does nothing.
  _ready = _bus.isConnected();
  return _ready;
}

void FreedesktopNotifier::show(const QString& tag, const QString& title, const QString& body) {
  if (!_ready) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  if (!_options.desktopEntry.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), _options.desktopEntry);
  // Notify's arguments in order: app name, id to replace (0 for a new one), icon, summary, body,
  // actions, hints, timeout.
  call << _options.appName << _shown.value(tag, 0u) << QString() << title << body << QStringList() << hints
       << kDefaultTimeout;

  // The watcher is a child of the notifier and is deleted once the reply has been handled.
  auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, tag](QDBusPendingCallWatcher* finished) {
    const QDBusPendingReply<uint> reply = *finished;
    // A failed call stores nothing, so the tag's earlier id, if any, stays.
    if (reply.isValid()) _shown.insert(tag, reply.value());
    finished->deleteLater();
  });
}

// The server finds the app's icon in its desktop entry ("qor-client.desktop"); the tray is not needed.
std::shared_ptr<DesktopNotifier> makeSystemNotifier(std::function<TrayIcon*()> /*trayIcon*/) {
  return std::make_shared<FreedesktopNotifier>(
      FreedesktopNotifier::Options{.appName = desktop_texts::kAppName, .desktopEntry = QStringLiteral("qor-client")});
}

}  // namespace qor::client
