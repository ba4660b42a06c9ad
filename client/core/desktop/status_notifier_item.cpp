/*
 * Serves the StatusNotifierItem properties and methods that hosts read over D-Bus. Title and menu
 * path are fixed at construction, icon and tooltip change through setters that emit the
 * interface's change signals, and Activate runs the click callback.
 */
#include "core/desktop/status_notifier_item.h"

namespace qor::client {

StatusNotifierItem::StatusNotifierItem(QString title, QDBusObjectPath menu, std::function<void()> activated,
                                       QObject* parent)
    : QObject(parent), _title(std::move(title)), _menu(std::move(menu)), _activated(std::move(activated)) {
  // The pixmap and tooltip types must be known to QtDBus before these properties can be
  // marshalled.
  registerStatusNotifierTypes();
}

void StatusNotifierItem::setIcon(StatusNotifierPixmaps icon) {
  _icon = std::move(icon);
  Q_EMIT NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& text) {
  // An unchanged text emits nothing; setIcon has no such check and always emits.
  if (text == _toolTip) return;
  _toolTip = text;
  Q_EMIT NewToolTip();
}

QString StatusNotifierItem::category() const { return QStringLiteral("ApplicationStatus"); }

QString StatusNotifierItem::id() const { return QStringLiteral("qor-client"); }

QString StatusNotifierItem::status() const { return QStringLiteral("Active"); }

// The icon itself stands beside the tooltip: the text alone says it.
StatusNotifierToolTip StatusNotifierItem::toolTip() const { return {{}, {}, _toolTip, {}}; }

void StatusNotifierItem::Activate(int /*x*/, int /*y*/) { _activated(); }

void StatusNotifierItem::SecondaryActivate(int /*x*/, int /*y*/) {}

void StatusNotifierItem::ContextMenu(int /*x*/, int /*y*/) {}

void StatusNotifierItem::Scroll(int /*delta*/, const QString& /*orientation*/) {}

}  // namespace qor::client
