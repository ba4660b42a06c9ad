/*
 * Pins down how locations map to pages and navigation state. AppRouter::resolve is checked against
 * a table of location and session pairs, and a live router is followed while its session snapshot
 * is cleared. The navigation item list, the bottom bar selection and the sidebar marks are checked
 * against the session and the location. Each table row is reported with its location when it
 * fails.
 */
#include <gtest/gtest.h>

#include "app/router/app_router.h"
#include "features/shell/navigation_items.h"
#include "qt_print.h"

namespace qor::client {
namespace {

TEST(AppRouter, ResolvesEveryLocationToAPage) {
  struct Case {
    const char* location;
    bool hasSession;
    const char* expected;
  };
  const Case cases[] = {
      {"/", false, "/"},
      {"/settings", false, "/settings"},
      {"/profile", true, "/profile"},
      // The profile needs a session, whatever lies below it.
      {"/profile", false, "/"},
      {"/profile/keys", false, "/"},
      {"/onboarding/per-app-ios", false, "/onboarding/per-app-ios"},
      {"/onboarding/per-app-android", true, "/onboarding/per-app-android"},
      // Locations without a page lead home.
      {"/nowhere", true, "/"},
      {"", true, "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AppRouter::resolve(QString::fromUtf8(c.location), c.hasSession), QString::fromUtf8(c.expected))
        << c.location << (c.hasSession ? " with" : " without") << " a session";
  }
}

TEST(AppRouter, LeavesTheProfileWhenTheSessionEnds) {
  // The router watches this snapshot; clearing it below is expected to move the router from the
  // profile back home without another go call.
  AppRouter::SessionSnapshot session(PersistedSession{.token = QStringLiteral("t")});
  AppRouter router(session);
  EXPECT_EQ(router.location(), QStringLiteral("/"));
  router.go(QStringLiteral("/profile"));
  EXPECT_EQ(router.routeName(), QStringLiteral("profile"));
  EXPECT_TRUE(router.framed());

  session.set(std::nullopt);
  EXPECT_EQ(router.location(), QStringLiteral("/"));
  EXPECT_EQ(router.routeName(), QStringLiteral("home"));

  // An onboarding page stays reachable without a session, and the test expects it shown without
  // the frame the profile page gets.
  router.go(QStringLiteral("/onboarding/per-app-android"));
  EXPECT_FALSE(router.framed());
}

TEST(Navigation, ItemsFollowTheSession) {
  // Collects only the labels, in order, so the comparisons below also check the order of the
  // items.
  const auto labels = [](bool hasSession) {
    QStringList list;
    for (const auto& item : navigationItems(hasSession)) list << item.label;
    return list;
  };
  EXPECT_EQ(labels(false), (QStringList{QStringLiteral("Главная"), QStringLiteral("Настройки")}));
  EXPECT_EQ(labels(true),
            (QStringList{QStringLiteral("Главная"), QStringLiteral("Профиль"), QStringLiteral("Настройки")}));
}

TEST(Navigation, SelectionByLocation) {
  struct Case {
    bool hasSession;
    const char* location;
    int bottomBar;
    // The items the sidebar marks, by index.
    std::vector<int> sidebar;
  };
  const Case cases[] = {
      {true, "/", 0, {0}},
      {true, "/profile", 1, {1}},
      {true, "/settings", 2, {2}},
      {true, "/settings/transport", 2, {2}},
      {false, "/settings", 1, {1}},
      // Nothing matches: the bottom bar falls back to "Главная", the sidebar marks nothing.
      {true, "/onboarding/per-app-ios", 0, {}},
  };
  // The bottom bar gives a single index for the whole list, while the sidebar is asked item by
  // item, so a row can expect no sidebar mark at all.
  for (const Case& c : cases) {
    const QString location = QString::fromUtf8(c.location);
    const auto items = navigationItems(c.hasSession);
    EXPECT_EQ(bottomBarSelection(items, location), c.bottomBar) << c.location;
    std::vector<int> marked;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (sidebarSelects(items[i], location)) marked.push_back(static_cast<int>(i));
    }
    EXPECT_EQ(marked, c.sidebar) << c.location;
  }
}

}  // namespace
}  // namespace qor::client
