// The Linux tray icon over D-Bus: a private bus with a stand-in StatusNotifierWatcher, the icon on
// a connection of its own and the test reading it from another, as a notification area would.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>

#include "async_test.h"
#include "core/desktop/dbus_menu_types.h"
#include "core/desktop/status_notifier_tray_icon.h"
#include "core/desktop/status_notifier_types.h"
#include "core/desktop/tray_art.h"
#include "private_session_bus.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using testing::runAsync;
using testing::waitUntil;

// The object paths and interfaces where the icon exports its item and its menu, and the well-known
// name a watcher claims on the bus.
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
const QString kMenuInterface = QStringLiteral("com.canonical.dbusmenu");
const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Stands for the desktop's StatusNotifierWatcher: writes down the items that register. It answers
// from a thread of its own, as a panel does from its process: the factory asks it with a blocking
// call.
class StandInWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

 public:
  // Moving the object before its thread starts means the slots exported over D-Bus run on that
  // thread and not on the test's event loop.
  explicit StandInWatcher(bool host) : _host(host) {
    moveToThread(&_thread);
    _thread.start();
  }
  // Quits and joins the thread before the members are destroyed, so no call can arrive on a
  // half-destroyed object.
  ~StandInWatcher() override {
    _thread.quit();
    _thread.wait();
  }

  // Exports all slots and properties at the watcher path and then claims the well-known name. The
  // && skips claiming the name when the export fails, and false means the watcher is not serving.
  bool serve(QDBusConnection bus) {
    _bus = bus;
    return _bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties) &&
           _bus.registerService(kWatcherService);
  }
  // As a panel that quits.
  void stop() {
    // The name is released first, so clients see the watcher vanish before its object goes away.
    _bus.unregisterService(kWatcherService);
    _bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
  }

  bool hostRegistered() const { return _host; }
  // Returns a copy taken under the lock: RegisterStatusNotifierItem appends on the watcher's
  // thread while the test reads on its own.
  QStringList registered() const {
    QMutexLocker lock(&_lock);
    return _registered;
  }

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& service) {
    QMutexLocker lock(&_lock);
    _registered << service;
  }

 private:
  // Reported as IsStatusNotifierHostRegistered; false stands for a watcher that has no host behind
  // it.
  bool _host;
  // An unconnected placeholder until serve supplies the real connection.
  QDBusConnection _bus = QDBusConnection(QString());
  mutable QMutex _lock;
  QStringList _registered;
  QThread _thread;
};

// Counts the signals the host hears.
class HeardSignals : public QObject {
  Q_OBJECT

 public:
  int newIcons = 0;
  int newToolTips = 0;
  // Revisions are kept in arrival order, so a test can check that a later layout carries a higher
  // number.
  QList<uint> layoutRevisions;

 public Q_SLOTS:
  void newIcon() { ++newIcons; }
  void newToolTip() { ++newToolTips; }
  void layoutUpdated(uint revision, int /*parent*/) { layoutRevisions << revision; }
};

// Converts an image the same way the item publishes it, so the rendered art can be compared byte
// for byte.
QByteArray networkOrder(const QImage& image) { return StatusNotifierPixmap::fromImage(image).pixels; }

class StatusNotifierTrayTest : public ::testing::Test {
 protected:
  // One private daemon with two named connections: the icon exports on iconBus and the test reads
  // through hostBus, so every check goes across the bus. The types are registered before any call
  // marshals them.
  void SetUp() override {
    testing::ensureOffscreenApplication();
    if (!bus.startDetached()) GTEST_SKIP() << "dbus-daemon is not available";
    const QString address = QString::fromUtf8(bus.address());
    iconBus = QDBusConnection::connectToBus(address, QStringLiteral("tray-icon"));
    hostBus = QDBusConnection::connectToBus(address, QStringLiteral("tray-host"));
    ASSERT_TRUE(iconBus.isConnected() && hostBus.isConnected());
    registerDBusMenuTypes();
    registerStatusNotifierTypes();
  }

  // Dropping both named connections frees the names "tray-icon" and "tray-host" for the next
  // test's SetUp.
  void TearDown() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-icon"));
    QDBusConnection::disconnectFromBus(QStringLiteral("tray-host"));
  }

  // A test passes an empty folder here to leave the factory without an icon file.
  StatusNotifierTrayIconFactory factory(const QString& assetFolder = QStringLiteral(QOR_CLIENT_ASSET_DIR)) {
    return StatusNotifierTrayIconFactory(iconBus, TrayIconFile(assetFolder));
  }

  // A call from the host's side, answered while the event loop runs (the icon lives on it too).
  QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& args) {
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(args);
    // The call is sent asynchronously and awaited by spinning the event loop. When the 5s wait
    // runs out the expectation fails, and the reply returned is whatever pending holds at that
    // moment.
    QDBusPendingCall pending = hostBus.asyncCall(message);
    runAsync([&]() -> QCoro::Task<void> { EXPECT_TRUE(co_await waitUntil([&] { return pending.isFinished(); }, 5s)); });
    return pending.reply();
  }
  QVariant property(const QString& path, const QString& interface, const QString& name) {
    // Goes through the standard Properties.Get and unwraps the QDBusVariant around the value.
    const QDBusMessage reply =
        call(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    return reply.arguments().value(0).value<QDBusVariant>().variant();
  }
  DBusMenuLayoutItem layout() {
    // Parent id 0, depth -1 and an empty property list ask for the whole tree with every property.
    // The reply's first argument is the revision and its second is the root item.
    const QDBusMessage reply = call(kMenuPath, kMenuInterface, QStringLiteral("GetLayout"),
                                    {0, -1, QStringList()});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    return qdbus_cast<DBusMenuLayoutItem>(reply.arguments().value(1));
  }
  void settle() {
    // 100ms of event loop lets queued signals and property changes arrive before the counters are
    // read.
    runAsync([]() -> QCoro::Task<void> { co_await testing::settle(100ms); });
  }
  // The match rules are keyed on service, so it must already hold the icon's bus name when this is
  // called.
  void listen(HeardSignals& heard) {
    hostBus.connect(service, kItemPath, kItemInterface, QStringLiteral("NewIcon"), &heard, SLOT(newIcon()));
    hostBus.connect(service, kItemPath, kItemInterface, QStringLiteral("NewToolTip"), &heard, SLOT(newToolTip()));
    hostBus.connect(service, kMenuPath, kMenuInterface, QStringLiteral("LayoutUpdated"), &heard,
                    SLOT(layoutUpdated(uint, int)));
  }

  testing::PrivateSessionBus bus;
  QDBusConnection iconBus = QDBusConnection(QString());
  QDBusConnection hostBus = QDBusConnection(QString());
  // The icon's bus name, once it has one.
  QString service;
};

TEST_F(StatusNotifierTrayTest, TheIconRegistersShowsItsLookAndComesBackWithThePanel) {
  StandInWatcher watcher(true);
  ASSERT_TRUE(watcher.serve(hostBus));
  auto icons = factory();
  auto icon = icons.create();
  ASSERT_TRUE(icon);
  runAsync([&]() -> QCoro::Task<void> { co_await waitUntil([&] { return !watcher.registered().isEmpty(); }, 5s); });
  ASSERT_EQ(watcher.registered().size(), 1);
  service = watcher.registered().first();
  // The item's name carries the process id and a counter, which is 1 for the first icon the
  // process creates.
  EXPECT_EQ(service, QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid()));

  EXPECT_EQ(property(kItemPath, kItemInterface, QStringLiteral("Category")).toString(), u"ApplicationStatus");
  EXPECT_EQ(property(kItemPath, kItemInterface, QStringLiteral("Id")).toString(), u"qor-client");
  EXPECT_EQ(property(kItemPath, kItemInterface, QStringLiteral("Title")).toString(), u"QOR VPN");
  EXPECT_EQ(property(kItemPath, kItemInterface, QStringLiteral("Status")).toString(), u"Active");
  EXPECT_EQ(property(kItemPath, kItemInterface, QStringLiteral("Menu")).value<QDBusObjectPath>().path(), kMenuPath);
  EXPECT_FALSE(property(kItemPath, kItemInterface, QStringLiteral("ItemIsMenu")).toBool());
  // The icon file's picture first, ARGB in network byte order.
  const QImage file(QStringLiteral(QOR_CLIENT_ASSET_DIR "/tray_icon.png"));
  auto pixmaps = qdbus_cast<StatusNotifierPixmaps>(property(kItemPath, kItemInterface, QStringLiteral("IconPixmap")));
  ASSERT_EQ(pixmaps.size(), 1);
  EXPECT_EQ(pixmaps[0].width, file.width());
  const QRgb middle = file.convertToFormat(QImage::Format_ARGB32).pixel(file.width() / 2, file.height() / 2);
  // Byte offset of the middle pixel: (row × width + column) × 4 bytes. Example: a 22×22 picture
  // gives (11 × 22 + 11) × 4 = 1012.
  const int offset = ((file.height() / 2) * file.width() + file.width() / 2) * 4;
  // Reading the pixel big-endian and matching the ARGB32 value shows that the bytes are in network
  // order.
  EXPECT_EQ(qFromBigEndian<quint32>(pixmaps[0].pixels.constData() + offset), middle);

  HeardSignals heard;
  listen(heard);
  icon->setLook(TrayLook::on);
  icon->setToolTip(QStringLiteral("QOR VPN — подключено"));
  settle();
  EXPECT_EQ(heard.newIcons, 1);
  EXPECT_EQ(heard.newToolTips, 1);
  pixmaps = qdbus_cast<StatusNotifierPixmaps>(property(kItemPath, kItemInterface, QStringLiteral("IconPixmap")));
  // After setLook the item publishes the rendered art, one pixmap per size in TrayArt::sizes,
  // instead of the file's single picture.
  ASSERT_EQ(pixmaps.size(), qsizetype(TrayArt::sizes().size()));
  EXPECT_EQ(pixmaps[0].width, TrayArt::sizes()[0]);
  EXPECT_EQ(pixmaps[0].pixels, networkOrder(TrayArt::render(TrayLook::on, TrayArt::sizes()[0])));
  const auto toolTip = qdbus_cast<StatusNotifierToolTip>(property(kItemPath, kItemInterface, QStringLiteral("ToolTip")));
  EXPECT_EQ(toolTip.title, u"QOR VPN — подключено");

  // A click on the icon.
  QSignalSpy activations(icon.get(), &TrayIcon::activated);
  // The coordinates are passed along with the call; the test checks only the reply and the one
  // click activation that follows.
  EXPECT_EQ(call(kItemPath, kItemInterface, QStringLiteral("Activate"), {10, 20}).type(), QDBusMessage::ReplyMessage);
  ASSERT_EQ(activations.size(), 1);
  EXPECT_EQ(activations[0][0].value<TrayIcon::Activation>(), TrayIcon::Activation::click);

  // The panel restarts: the icon registers with the new watcher.
  watcher.stop();
  // A new watcher claiming the name must receive the icon's registration again, under the same
  // service name as before.
  StandInWatcher restarted(true);
  ASSERT_TRUE(restarted.serve(hostBus));
  runAsync([&]() -> QCoro::Task<void> { co_await waitUntil([&] { return !restarted.registered().isEmpty(); }, 5s); });
  EXPECT_EQ(restarted.registered(), QStringList{service});

  // Taken off: the name is free and nothing answers at the paths.
  icon->remove();
  settle();
  // After remove the icon's bus name is released, which the host sees through the bus daemon.
  EXPECT_FALSE(hostBus.interface()->isServiceRegistered(service).value());
}

TEST_F(StatusNotifierTrayTest, TheMenuShowsTheItemsAsSetAndPassesClicksOnEnabledOnes) {
  StandInWatcher watcher(true);
  ASSERT_TRUE(watcher.serve(hostBus));
  auto icons = factory();
  auto icon = icons.create();
  ASSERT_TRUE(icon);
  runAsync([&]() -> QCoro::Task<void> { co_await waitUntil([&] { return !watcher.registered().isEmpty(); }, 5s); });
  ASSERT_FALSE(watcher.registered().isEmpty());
  service = watcher.registered().first();
  HeardSignals heard;
  listen(heard);

  // The fourth field puts a separator before the item; only "Выход" has it, and it shows as the
  // "—" entry in the layout.
  std::vector<TrayMenuItem> items{
      {TrayMenuItemId::connect, QStringLiteral("Подключить"), true, false},
      {TrayMenuItemId::open, QStringLiteral("Открыть QOR"), true, false},
      {TrayMenuItemId::update, QStringLiteral("Обновить до 0.1_40"), false, false},
      {TrayMenuItemId::exit, QStringLiteral("Выход"), true, true},
  };
  icon->setMenu(items);
  settle();
  ASSERT_EQ(heard.layoutRevisions.size(), 1);

  EXPECT_EQ(property(kMenuPath, kMenuInterface, QStringLiteral("Version")).toUInt(), 3u);
  const DBusMenuLayoutItem root = layout();
  EXPECT_EQ(root.id, 0);
  // Label (enabled) per entry; "—" for a separator. The host reads "_" as the access key's mark.
  QStringList shown;
  std::map<QString, int> ids;
  for (const auto& child : root.children) {
    if (child.properties.value(QStringLiteral("type")).toString() == u"separator") {
      shown << QStringLiteral("—");
      continue;
    }
    const QString label = child.properties.value(QStringLiteral("label")).toString();
    // A disabled entry gets " (off)" in the shown list, but ids is keyed by the bare label as
    // published, with its underscore already doubled.
    shown << label + (child.properties.value(QStringLiteral("enabled")).toBool() ? QString() : QStringLiteral(" (off)"));
    ids[label] = child.id;
  }
  EXPECT_EQ(shown, (QStringList{QStringLiteral("Подключить"), QStringLiteral("Открыть QOR"),
                                QStringLiteral("Обновить до 0.1__40 (off)"), QStringLiteral("—"),
                                QStringLiteral("Выход")}));

  // A click on an enabled item chooses it; one on a disabled item does nothing; an unknown id is refused.
  QSignalSpy chosen(icon.get(), &TrayIcon::itemChosen);
  // The event data is an empty string inside a variant, and the timestamp is 0; the test checks
  // only which click is passed on.
  const QVariant noData = QVariant::fromValue(QDBusVariant(QString()));
  call(kMenuPath, kMenuInterface, QStringLiteral("Event"),
       {ids[QStringLiteral("Обновить до 0.1__40")], QStringLiteral("clicked"), noData, 0u});
  call(kMenuPath, kMenuInterface, QStringLiteral("Event"),
       {ids[QStringLiteral("Открыть QOR")], QStringLiteral("clicked"), noData, 0u});
  // Id 999 belongs to no item, so the call is answered with an error instead of being ignored.
  EXPECT_EQ(call(kMenuPath, kMenuInterface, QStringLiteral("Event"), {999, QStringLiteral("clicked"), noData, 0u}).type(),
            QDBusMessage::ErrorMessage);
  settle();
  // Of the three clicks, only the one on the enabled "Открыть QOR" reaches itemChosen.
  ASSERT_EQ(chosen.size(), 1);
  EXPECT_EQ(chosen[0][0].value<TrayMenuItemId>(), TrayMenuItemId::open);

  // The same menu again changes nothing; a new label is a new layout with the same ids.
  icon->setMenu(items);
  items[0].label = QStringLiteral("Отключить");
  icon->setMenu(items);
  settle();
  ASSERT_EQ(heard.layoutRevisions.size(), 2);
  EXPECT_GT(heard.layoutRevisions[1], heard.layoutRevisions[0]);
  const DBusMenuLayoutItem changed = layout();
  ASSERT_FALSE(changed.children.isEmpty());
  EXPECT_EQ(changed.children[0].id, ids[QStringLiteral("Подключить")]);
  EXPECT_EQ(changed.children[0].properties.value(QStringLiteral("label")).toString(), u"Отключить");
}

TEST_F(StatusNotifierTrayTest, NoTrayWithoutANotificationAreaOrTheIconFile) {
  QTemporaryDir emptyFolder;
  struct Case {
    const char* what;
    std::optional<bool> watcherWithHost;
    QString assetFolder;
  };
  // Each case removes one thing the factory needs: the watcher, the watcher's host, or the icon
  // file.
  const Case cases[] = {
      {"no watcher on the bus", std::nullopt, QStringLiteral(QOR_CLIENT_ASSET_DIR)},
      {"a watcher without a host", false, QStringLiteral(QOR_CLIENT_ASSET_DIR)},
      {"no icon file", true, emptyFolder.path()},
  };
  for (const auto& c : cases) {
    // Left empty in the first case, so no watcher owns the name; stop at the end of each pass
    // frees the name for the next case's watcher.
    std::optional<StandInWatcher> watcher;
    if (c.watcherWithHost) {
      watcher.emplace(*c.watcherWithHost);
      ASSERT_TRUE(watcher->serve(hostBus)) << c.what;
    }
    auto icons = factory(c.assetFolder);
    // create returns an empty pointer, and not an icon that would never be shown.
    EXPECT_FALSE(icons.create()) << c.what;
    if (watcher) watcher->stop();
  }
}

}  // namespace
}  // namespace qor::client

#include "status_notifier_tray_test.moc"
