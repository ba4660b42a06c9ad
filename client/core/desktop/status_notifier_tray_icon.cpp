/*
 * Puts the tray icon on the session bus. The factory first asks the StatusNotifierWatcher whether
 * a host is registered, loads the first picture and publishes an icon under a bus name numbered
 * per process and per icon. publish exports the item, the menu and the name, then announces the
 * name to the watcher; a service watcher announces again each time the watcher's name registers.
 * Later looks are drawn by TrayArt, and remove undoes the export once, from an explicit call or
 * the destructor.
 */
#include "core/desktop/status_notifier_tray_icon.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QtDebug>

#include "core/desktop/desktop_texts.h"
#include "core/desktop/tray_art.h"

namespace qor::client {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString kWatcherInterface = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kDBusPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
// The one blocking call, made once when the tray is set up: a watcher that does not answer by
// then is taken for no notification area rather than left to freeze the window.
constexpr int kHostQueryTimeoutMs = 2000;

// One picture per size in TrayArt::sizes(), converted to the bus format.
StatusNotifierPixmaps pixmapsOf(TrayLook look) {
  StatusNotifierPixmaps pixmaps;
  for (const int size : TrayArt::sizes()) pixmaps.append(StatusNotifierPixmap::fromImage(TrayArt::render(look, size)));
  return pixmaps;
}

}  // namespace

std::unique_ptr<StatusNotifierTrayIcon> StatusNotifierTrayIcon::publish(QDBusConnection bus, const QString& service,
                                                                        const QImage& picture) {
  std::unique_ptr<StatusNotifierTrayIcon> icon(new StatusNotifierTrayIcon(std::move(bus), service, picture));
  // A failed export has already undone its own registrations, so null is returned without
  // announcing anything.
  if (!icon->_export()) return nullptr;
  icon->_announce();
  return icon;
}

StatusNotifierTrayIcon::StatusNotifierTrayIcon(QDBusConnection bus, QString service, const QImage& picture)
    : _bus(std::move(bus)),
      _service(std::move(service)),
      _item(desktop_texts::kAppName, QDBusObjectPath(kMenuPath), [this] { Q_EMIT activated(Activation::click); }),
      _menu([this](TrayMenuItemId item) { Q_EMIT itemChosen(item); }),
      _watcher(kWatcherService, _bus, QDBusServiceWatcher::WatchForRegistration) {
  // The loaded file is the first look, as a single picture; _look stays empty until setLook.
  _item.setIcon({StatusNotifierPixmap::fromImage(picture)});
  // A watcher that appears later gets the name again; _announce does nothing once the icon is
  // removed.
  connect(&_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { _announce(); });
}

StatusNotifierTrayIcon::~StatusNotifierTrayIcon() { remove(); }

void StatusNotifierTrayIcon::setMenu(const std::vector<TrayMenuItem>& items) { _menu.setMenu(items); }

void StatusNotifierTrayIcon::setToolTip(const QString& text) { _item.setToolTip(text); }

void StatusNotifierTrayIcon::setLook(TrayLook look) {
  // _look starts empty, so the first setLook always redraws, whatever the file showed.
  if (_look == look) return;
  _look = look;
  _item.setIcon(pixmapsOf(look));
}

void StatusNotifierTrayIcon::showMessage(const QString& /*title*/, const QString& /*body*/) {}

void StatusNotifierTrayIcon::remove() {
  // The destructor calls remove again after any explicit remove; the flag makes that second call
  // do nothing.
  if (!_published) return;
  _published = false;
  // Watching no service any more stops re-announcing after removal.
  _watcher.setWatchedServices({});
  _bus.unregisterObject(kItemPath);
  _bus.unregisterObject(kMenuPath);
  _bus.unregisterService(_service);
}

bool StatusNotifierTrayIcon::_export() {
  constexpr auto kExported = QDBusConnection::ExportScriptableContents;
  // Each failure undoes the steps before it, so a false return leaves neither path nor name
  // registered.
  if (!_bus.registerObject(kItemPath, &_item, kExported)) return false;
  if (!_bus.registerObject(kMenuPath, &_menu, kExported)) {
    _bus.unregisterObject(kItemPath);
    return false;
  }
  // The bus name is taken last, once both objects it points hosts to exist.
  if (!_bus.registerService(_service)) {
    _bus.unregisterObject(kItemPath);
    _bus.unregisterObject(kMenuPath);
    return false;
  }
  _published = true;
  return true;
}

void StatusNotifierTrayIcon::_announce() {
  if (!_published) return;
  // Asynchronous, unlike the host query: the answer only reaches the log and never blocks the
  // window.
  QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherInterface,
                                                    QStringLiteral("RegisterStatusNotifierItem"));
  call << _service;
  // Parented to the icon, so a reply still pending when the icon is destroyed is dropped with it;
  // otherwise it deletes itself on finishing.
  auto* answer = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
  connect(answer, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* finished) {
    const QDBusPendingReply<> reply = *finished;
    if (reply.isError()) qWarning().noquote() << "tray: the notification area refused the icon:" << reply.error().message();
    finished->deleteLater();
  });
}

StatusNotifierTrayIconFactory::StatusNotifierTrayIconFactory(QDBusConnection bus, TrayIconFile file)
    : _bus(std::move(bus)), _file(std::move(file)) {}

std::unique_ptr<TrayIcon> StatusNotifierTrayIconFactory::create() {
  // No host, no icon: null before the file is loaded or the counter moves.
  if (!_hostRegistered()) return nullptr;
  const QImage picture = _file.load();
  if (picture.isNull()) return nullptr;
  // Example: the third icon made in process 4321 is named org.kde.StatusNotifierItem-4321-3; the
  // counter is bumped first, so numbering starts at 1.
  const QString service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2")
                              .arg(QCoreApplication::applicationPid())
                              .arg(++_created);
  return StatusNotifierTrayIcon::publish(_bus, service, picture);
}

bool StatusNotifierTrayIconFactory::_hostRegistered() const {
  if (!_bus.isConnected()) return false;
  // Reads the watcher's IsStatusNotifierHostRegistered property through the standard
  // Properties.Get method.
  QDBusMessage call =
      QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kDBusPropertiesInterface, QStringLiteral("Get"));
  call << kWatcherInterface << QStringLiteral("IsStatusNotifierHostRegistered");
  // An error reply, a timeout or a reply without arguments all count as no host.
  const QDBusMessage reply = _bus.call(call, QDBus::Block, kHostQueryTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  // Get answers with a variant, so the value is unwrapped from the QDBusVariant before it is read
  // as a bool.
  return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// On the session bus; the desktop's notification area is there or nowhere.
std::shared_ptr<TrayIconFactory> makeSystemTrayIconFactory(TrayIconFile file) {
  return std::make_shared<StatusNotifierTrayIconFactory>(QDBusConnection::sessionBus(), std::move(file));
}

}  // namespace qor::client
