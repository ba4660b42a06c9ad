/*
 * The tray icon on QSystemTrayIcon: shown on construction with a QMenu as its context menu, clicks
 * and double clicks mapped to Activation values, and menu entries kept as QActions by item id. The
 * factory gives none when the platform has no tray or the icon file doesn't load.
 */
#include "core/desktop/system_tray_icon.h"

#include <QPixmap>

#include "core/desktop/tray_art.h"

namespace qor::client {

SystemTrayIcon::SystemTrayIcon(const QIcon& icon) : _icon(icon) {
  _icon.setContextMenu(&_menu);
  connect(&_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Other reasons, such as the context menu or a middle click, emit nothing.
    if (reason == QSystemTrayIcon::Trigger) Q_EMIT activated(Activation::click);
    if (reason == QSystemTrayIcon::DoubleClick) Q_EMIT activated(Activation::doubleClick);
  });
  _icon.show();
}

SystemTrayIcon::~SystemTrayIcon() { _icon.hide(); }

void SystemTrayIcon::setMenu(const std::vector<TrayMenuItem>& items) {
  for (const auto& item : items) {
    // operator[] inserts a null pointer for a new id, so each entry is created once and later
    // calls only update its text and enabled state; new ids go at the end, and their separator is
    // added only then.
    QAction*& action = _actions[item.id];
    if (!action) {
      if (item.separatorBefore) _menu.addSeparator();
      action = _menu.addAction(item.label);
      connect(action, &QAction::triggered, this, [this, id = item.id] { Q_EMIT itemChosen(id); });
    }
    action->setText(item.label);
    action->setEnabled(item.enabled);
  }
}

void SystemTrayIcon::setToolTip(const QString& text) { _icon.setToolTip(text); }

void SystemTrayIcon::setLook(TrayLook look) {
  if (_look == look) return;
  _look = look;
  _icon.setIcon(TrayArt::icon(look));
}

void SystemTrayIcon::showMessage(const QString& title, const QString& body) {
  _icon.showMessage(title, body, QSystemTrayIcon::Information);
}

void SystemTrayIcon::remove() { _icon.hide(); }

SystemTrayIconFactory::SystemTrayIconFactory(TrayIconFile file) : _file(std::move(file)) {}

std::unique_ptr<TrayIcon> SystemTrayIconFactory::create() {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
  const QImage image = _file.load();
  if (image.isNull()) return nullptr;
  return std::make_unique<SystemTrayIcon>(QIcon(QPixmap::fromImage(image)));
}

std::shared_ptr<TrayIconFactory> makeSystemTrayIconFactory(TrayIconFile file) {
  return std::make_shared<SystemTrayIconFactory>(std::move(file));
}

}  // namespace qor::client
