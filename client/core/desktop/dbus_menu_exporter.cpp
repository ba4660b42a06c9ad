#include "core/desktop/dbus_menu_exporter.h"

#include <QDBusError>
#include <QMetaObject>

namespace qor::client {

namespace {

constexpr int kRootId = 0;
// The separator above an item has the item's id plus this: both stay put as the menu changes,
// so a host's cached entries never point at the wrong thing.
constexpr int kSeparatorIdOffset = 100;

int itemIdOf(TrayMenuItemId id) { return static_cast<int>(id) + 1; }
int separatorIdOf(TrayMenuItemId id) { return itemIdOf(id) + kSeparatorIdOffset; }

const QString kLabel = QStringLiteral("label");
const QString kEnabled = QStringLiteral("enabled");
const QString kType = QStringLiteral("type");
const QString kSeparator = QStringLiteral("separator");
const QString kChildrenDisplay = QStringLiteral("children-display");
const QString kSubmenu = QStringLiteral("submenu");
const QString kClicked = QStringLiteral("clicked");

// An underscore marks the access key in a dbusmenu label: a literal one is doubled.
QString escapedLabel(QString label) { return label.replace(u'_', QStringLiteral("__")); }

// The properties asked for; all of them when none are named.
QVariantMap only(const QVariantMap& properties, const QStringList& names) {
  if (names.isEmpty()) return properties;
  QVariantMap chosen;
  for (const auto& name : names) {
    if (const auto found = properties.constFind(name); found != properties.cend()) chosen.insert(name, *found);
  }
  return chosen;
}

}  // namespace

DBusMenuExporter::DBusMenuExporter(std::function<void(TrayMenuItemId)> chosen, QObject* parent)
    : QObject(parent), _chosen(std::move(chosen)) {
  registerDBusMenuTypes();
}

void DBusMenuExporter::setMenu(const std::vector<TrayMenuItem>& items) {
  if (items == _items) return;
  _items = items;
  ++_revision;
  Q_EMIT LayoutUpdated(_revision, kRootId);
}

uint DBusMenuExporter::version() const { return 3; }

QString DBusMenuExporter::textDirection() const { return QStringLiteral("ltr"); }

QString DBusMenuExporter::status() const { return QStringLiteral("normal"); }

uint DBusMenuExporter::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                 DBusMenuLayoutItem& layout) {
  const auto properties = _propertiesOf(parentId);
  if (!properties) {
    _refuseUnknown(parentId);
    return _revision;
  }
  layout = DBusMenuLayoutItem{parentId, only(*properties, propertyNames), {}};
  // Only the root has children; a depth of 0 asks for the parent alone (-1 for every level).
  if (parentId == kRootId && recursionDepth != 0) {
    for (const int id : _childIds()) layout.children.append({id, only(*_propertiesOf(id), propertyNames), {}});
  }
  return _revision;
}

QList<DBusMenuItemProperties> DBusMenuExporter::GetGroupProperties(const QList<int>& ids,
                                                                   const QStringList& propertyNames) {
  QList<int> wanted = ids;
  // No ids: every entry.
  if (wanted.isEmpty()) {
    wanted.append(kRootId);
    for (const int id : _childIds()) wanted.append(id);
  }
  QList<DBusMenuItemProperties> found;
  for (const int id : wanted) {
    if (const auto properties = _propertiesOf(id)) found.append({id, only(*properties, propertyNames)});
  }
  return found;
}

QDBusVariant DBusMenuExporter::GetProperty(int id, const QString& name) {
  const auto properties = _propertiesOf(id);
  if (!properties) {
    _refuseUnknown(id);
    return {};
  }
  if (!properties->contains(name)) {
    if (calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no property %1").arg(name));
    return {};
  }
  return QDBusVariant(properties->value(name));
}

void DBusMenuExporter::Event(int id, const QString& eventId, const QDBusVariant& /*data*/, uint /*timestamp*/) {
  if (!_handleEvent(id, eventId)) _refuseUnknown(id);
}

QList<int> DBusMenuExporter::EventGroup(const QList<DBusMenuEvent>& events) {
  QList<int> unknown;
  for (const auto& event : events) {
    if (!_handleEvent(event.id, event.eventId)) unknown.append(event.id);
  }
  return unknown;
}

bool DBusMenuExporter::AboutToShow(int /*id*/) { return false; }

QList<int> DBusMenuExporter::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
  idErrors.clear();
  for (const int id : ids) {
    if (!_propertiesOf(id)) idErrors.append(id);
  }
  return {};
}

std::vector<int> DBusMenuExporter::_childIds() const {
  std::vector<int> ids;
  for (const auto& item : _items) {
    if (item.separatorBefore) ids.push_back(separatorIdOf(item.id));
    ids.push_back(itemIdOf(item.id));
  }
  return ids;
}

std::optional<QVariantMap> DBusMenuExporter::_propertiesOf(int id) const {
  if (id == kRootId) return QVariantMap{{kChildrenDisplay, kSubmenu}};
  for (const auto& item : _items) {
    if (item.separatorBefore && id == separatorIdOf(item.id)) return QVariantMap{{kType, kSeparator}};
    if (id == itemIdOf(item.id)) return QVariantMap{{kLabel, escapedLabel(item.label)}, {kEnabled, item.enabled}};
  }
  return std::nullopt;
}

bool DBusMenuExporter::_handleEvent(int id, const QString& eventId) {
  if (!_propertiesOf(id)) return false;
  if (eventId != kClicked) return true;
  for (const auto& item : _items) {
    // A menu opened before the last change may still offer an item that is off now.
    if (itemIdOf(item.id) != id || !item.enabled) continue;
    // Queued: what the choice does (quitting takes the icon down) must not run inside the call
    // on this very object.
    QMetaObject::invokeMethod(this, [this, chosen = item.id] { _chosen(chosen); }, Qt::QueuedConnection);
  }
  return true;
}

void DBusMenuExporter::_refuseUnknown(int id) {
  if (calledFromDBus()) sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("no menu entry %1").arg(id));
}

}  // namespace qor::client
