/*
 * Backs the window frame for QML. Every getter recomputes its value from the navigator, the
 * session snapshot or the update offer. The constructor routes each of their change signals into
 * the one changed signal, so QML rereads all NOTIFY properties together. The navigation items
 * depend only on whether a session exists, and their selection depends on the current location.
 * Actions go straight to the navigator or to the startUpdate and quit callbacks supplied in
 * Services.
 */
#include "features/shell/shell_view_model.h"

#include <QVariantMap>

#include "core/client_version.h"

namespace qor::client {

// A change in any one of the three sources re-emits changed for every property. versionText is
// CONSTANT and is not tied to any of them.
ShellViewModel::ShellViewModel(Services services, QObject* parent) : QObject(parent), _services(std::move(services)) {
  connect(&_services.navigator, &Navigator::locationChanged, this, &ShellViewModel::changed);
  connect(&_services.sessionSnapshot, &ObservableSignals::changed, this, &ShellViewModel::changed);
  connect(&_services.updateOffer, &ObservableSignals::changed, this, &ShellViewModel::changed);
}

// Only the presence of a session matters here, not its contents.
std::vector<NavigationItem> ShellViewModel::_items() const {
  return navigationItems(_services.sessionSnapshot.value().has_value());
}

// The location is read once before the loop, so every item's selected flag is judged against the
// same location.
QVariantList ShellViewModel::items() const {
  const QString location = _services.navigator.location();
  QVariantList list;
  for (const auto& item : _items()) {
    list.push_back(QVariantMap{{QStringLiteral("label"), item.label},
                               {QStringLiteral("path"), item.path},
                               {QStringLiteral("icon"), item.icon},
                               {QStringLiteral("selected"), sidebarSelects(item, location)}});
  }
  return list;
}

// Uses the same item list as the sidebar, so both bars agree on which items exist.
int ShellViewModel::bottomBarIndex() const { return bottomBarSelection(_items(), _services.navigator.location()); }

QString ShellViewModel::versionText() const { return u'v' + clientVersion(); }

QString ShellViewModel::updateLabel() const {
  const auto& offer = _services.updateOffer.value();
  // Installing takes precedence over an offered version. With neither, the label is the empty
  // string.
  if (offer.installing) return QStringLiteral("Обновление…");
  return offer.version ? QStringLiteral("Обновить до ") + *offer.version : QString();
}

void ShellViewModel::open(const QString& path) { _services.navigator.go(path); }

void ShellViewModel::startUpdate() {
  const auto& offer = _services.updateOffer.value();
  // Dropped when nothing is offered, when an install is already running or when no starter was
  // supplied. A click during an install therefore does nothing.
  if (!offer.version || offer.installing || !_services.startUpdate) return;
  _services.startUpdate();
}

void ShellViewModel::quit() {
  // An empty callback makes quit a no-op.
  if (_services.quit) _services.quit();
}

}  // namespace qor::client
