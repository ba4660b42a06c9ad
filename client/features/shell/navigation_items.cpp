/*
 * Builds the shell's navigation entries and works out which one is selected for a location path in
 * the sidebar and in the bottom bar.
 */
#include "features/shell/navigation_items.h"

namespace qor::client {

namespace {

const QString kHome = QStringLiteral("/");

}  // namespace

// The order is fixed, so "Главная" is always index 0, which is what bottomBarSelection falls back
// to.
std::vector<NavigationItem> navigationItems(bool hasSession) {
  std::vector<NavigationItem> items{{QStringLiteral("Главная"), kHome, QStringLiteral("home")}};
  if (hasSession) items.push_back({QStringLiteral("Профиль"), QStringLiteral("/profile"), QStringLiteral("person")});
  items.push_back({QStringLiteral("Настройки"), QStringLiteral("/settings"), QStringLiteral("settings")});
  return items;
}

bool sidebarSelects(const NavigationItem& item, const QString& location) {
  // Every location starts with "/", so home needs an exact match. Other items match by prefix,
  // e.g. "/profile/x" selects "/profile".
  return item.path == kHome ? location == kHome : location.startsWith(item.path);
}

int bottomBarSelection(const std::vector<NavigationItem>& items, const QString& location) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Home is skipped for the same reason. Its index 0 is returned only when no other path
    // matches.
    if (items[i].path != kHome && location.startsWith(items[i].path)) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace qor::client
