// The desktop integrations' rules: the tray menu and tooltip over the states, what a VPN change is
// announced with, the update offer, and the desktop channel's messages and command line.
#include <gtest/gtest.h>

#include "core/desktop/desktop_launch.h"
#include "core/desktop/desktop_message.h"
#include "core/desktop/tray_menu.h"
#include "core/desktop/vpn_notification.h"
#include "core/updates/update_offer_feed.h"
#include "qt_print.h"

namespace qor::client {
namespace {

const std::optional<UpdateAvailable> kNoUpdate;
const std::optional<UpdateAvailable> kUpdate =
    UpdateAvailable{LatestUpdate{QStringLiteral("0.1.40"), QStringLiteral("https://qor.example/download")}};

QString describe(const std::vector<TrayMenuItem>& items) {
  QStringList parts;
  for (const auto& item : items) parts << (item.separatorBefore ? QStringLiteral("| ") : QString()) + item.label + (item.enabled ? QString() : QStringLiteral(" (off)"));
  return parts.join(QStringLiteral(", "));
}

TEST(TrayMenu, ItemsFollowTheVpnTheAnnouncedReleaseAndTheUpdateFlow) {
  const struct {
    VpnState vpn;
    std::optional<UpdateAvailable> update;
    UpdateApplyState flow;
    const char* menu;
  } cases[] = {
      {VpnIdle{}, kNoUpdate, UpdateApplyIdle{}, "Подключить, Открыть QOR, Обновлений нет (off), | Выход"},
      {VpnConnecting{}, kNoUpdate, UpdateApplyIdle{}, "Подключить (off), Открыть QOR, Обновлений нет (off), | Выход"},
      {VpnConnected{}, kUpdate, UpdateApplyIdle{}, "Отключить, Открыть QOR, Обновить до 0.1.40, | Выход"},
      {VpnDisconnecting{}, kUpdate, UpdateApplyStarting{}, "Подключить (off), Открыть QOR, Загрузка обновления… (off), | Выход"},
      {VpnError{QStringLiteral("x")}, kUpdate, UpdateApplyDownloading{10, 20}, "Подключить, Открыть QOR, Загрузка обновления… (off), | Выход"},
      {VpnIdle{}, kUpdate, UpdateApplyRestarting{}, "Подключить, Открыть QOR, Загрузка обновления… (off), | Выход"},
      {VpnIdle{}, kUpdate, UpdateApplyError{QStringLiteral("e"), std::nullopt}, "Подключить, Открыть QOR, Обновить до 0.1.40, | Выход"},
      {VpnIdle{}, kUpdate, UpdateApplyFallback{QStringLiteral("u"), QStringLiteral("m")}, "Подключить, Открыть QOR, Обновить до 0.1.40, | Выход"},
      {VpnIdle{}, kNoUpdate, UpdateApplyDownloading{}, "Подключить, Открыть QOR, Обновлений нет (off), | Выход"},
      // Recovering a tunnel that passes nothing: the user can always stop it.
      {VpnNoTraffic{}, kNoUpdate, UpdateApplyIdle{}, "Отключить, Открыть QOR, Обновлений нет (off), | Выход"},
      {VpnRecovering{2, 4}, kNoUpdate, UpdateApplyIdle{}, "Отключить, Открыть QOR, Обновлений нет (off), | Выход"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(TrayMenu::items(c.vpn, c.update, c.flow)), QString::fromUtf8(c.menu)) << c.menu;
  }
}

TEST(TrayMenu, TooltipNamesTheStateAndCutsLongErrorsAtFortyCharacters) {
  const QString forty(40, u'ж');
  const QString emoji = QString(39, u'a') + QStringLiteral("\U0001F600") + QStringLiteral("b");
  const struct {
    VpnState vpn;
    QString tooltip;
  } cases[] = {
      {VpnIdle{}, QStringLiteral("QOR VPN — отключено")},
      {VpnConnecting{}, QStringLiteral("QOR VPN — подключаемся…")},
      {VpnConnected{}, QStringLiteral("QOR VPN — подключено")},
      {VpnDisconnecting{}, QStringLiteral("QOR VPN — отключаемся…")},
      {VpnNoTraffic{}, QStringLiteral("QOR VPN — Нет трафика")},
      {VpnRecovering{3, 8}, QStringLiteral("QOR VPN — Восстанавливаем соединение…")},
      {VpnError{forty}, QStringLiteral("QOR VPN — ошибка: ") + forty},
      {VpnError{forty + u'!'}, QStringLiteral("QOR VPN — ошибка: ") + forty + QStringLiteral("…")},
      // A character outside the basic plane counts once and is never cut in half.
      {VpnError{emoji}, QStringLiteral("QOR VPN — ошибка: ") + emoji.left(41) + QStringLiteral("…")},
  };
  for (const auto& c : cases) EXPECT_EQ(TrayMenu::toolTip(c.vpn), c.tooltip);
}

TEST(VpnNotification, ConnectedErrorsAndTheEndOfAConnectionAreAnnounced) {
  const struct {
    VpnState previous;
    VpnState next;
    std::optional<VpnNotification> expected;
  } cases[] = {
      {VpnConnecting{}, VpnConnected{}, VpnNotification{QStringLiteral("connected"), QStringLiteral("QOR VPN"), QStringLiteral("Подключено")}},
      {VpnConnecting{}, VpnError{QStringLiteral("нет сети")}, VpnNotification{QStringLiteral("error"), QStringLiteral("QOR VPN"), QStringLiteral("Сбой: нет сети")}},
      {VpnConnected{}, VpnIdle{}, VpnNotification{QStringLiteral("idle"), QStringLiteral("QOR VPN"), QStringLiteral("Подключение завершено")}},
      {VpnConnecting{}, VpnIdle{}, std::nullopt},
      {VpnDisconnecting{}, VpnIdle{}, std::nullopt},
      {VpnIdle{}, VpnConnecting{}, std::nullopt},
      {VpnConnected{}, VpnDisconnecting{}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VpnNotification::forTransition(c.previous, c.next), c.expected) << VpnNotification::kindOf(c.next).toStdString();
  }
}

TEST(UpdateOffer, ShowsTheAnnouncedVersionAndWhetherItIsBeingInstalled) {
  EXPECT_EQ(UpdateOfferFeed::offerFor(kNoUpdate, UpdateApplyIdle{}), (UpdateOffer{std::nullopt, false}));
  EXPECT_EQ(UpdateOfferFeed::offerFor(kUpdate, UpdateApplyIdle{}), (UpdateOffer{QStringLiteral("0.1.40"), false}));
  EXPECT_EQ(UpdateOfferFeed::offerFor(kUpdate, UpdateApplyDownloading{}), (UpdateOffer{QStringLiteral("0.1.40"), true}));
  EXPECT_EQ(UpdateOfferFeed::offerFor(kUpdate, UpdateApplyError{}), (UpdateOffer{QStringLiteral("0.1.40"), false}));
}

TEST(DesktopMessage, CommandLineAndWireFormat) {
  const auto args = [](std::initializer_list<const char*> list) {
    QStringList arguments{QStringLiteral("qor_client")};
    for (const char* argument : list) arguments << QString::fromUtf8(argument);
    return arguments;
  };
  EXPECT_EQ(DesktopLaunch::messageFrom(args({})), DesktopMessage::activate());
  EXPECT_EQ(DesktopLaunch::messageFrom(args({"--command", "disconnect"})), DesktopMessage::runCommand(QStringLiteral("disconnect")));
  EXPECT_EQ(DesktopLaunch::messageFrom(args({"--command=connect"})), DesktopMessage::runCommand(QStringLiteral("connect")));
  EXPECT_EQ(DesktopLaunch::messageFrom(args({"--command"})), DesktopMessage::activate());

  for (const auto& message : {DesktopMessage::activate(), DesktopMessage::runCommand(QStringLiteral("disconnect"))}) {
    const QByteArray line = message.encode();
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(DesktopMessage::decode(line.chopped(1)), message);
  }
  for (const char* bad : {"", "disconnect", "[]", "{\"command\":5}", "{\"activate\":false}", "{}"}) {
    EXPECT_FALSE(DesktopMessage::decode(QByteArray(bad))) << bad;
  }
}

}  // namespace
}  // namespace qor::client
