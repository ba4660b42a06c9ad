#pragma once

#include <QString>
#include <vector>

namespace qor::client {

// One entry of the window's navigation (sidebar and bottom bar alike).
struct NavigationItem {
  QString label;
  QString path;
  // Name of the control library's icon.
  QString icon;

  bool operator==(const NavigationItem&) const = default;
};

// The items shown: "Профиль" only while a session exists.
std::vector<NavigationItem> navigationItems(bool hasSession);

// The sidebar marks "Главная" only on "/" itself and the others on every location below their path.
bool sidebarSelects(const NavigationItem& item, const QString& location);

// The bottom bar always has one item selected: the first item other than "/" whose path the
// location starts with, else "Главная" (index 0).
int bottomBarSelection(const std::vector<NavigationItem>& items, const QString& location);

}  // namespace qor::client
