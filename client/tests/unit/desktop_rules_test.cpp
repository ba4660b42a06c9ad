// The desktop integrations' rules: the tray menu and tooltip over the states, what a VPN change is
// announced with, the update offer, and the desktop channel's messages and command line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/desktop/desktop_launch.h"
#include "core/desktop/desktop_message.h"
#include "core/desktop/tray_art.h"
#include "core/desktop/tray_look.h"
#include "core/desktop/tray_menu.h"
#include "core/palette.h"
#include "core/platform/xdg_autostart_entry.h"
#include "core/desktop/vpn_notification.h"
#include "core/updates/update_offer_feed.h"
#include "qt_print.h"

namespace qor::client {
namespace {

// The two release inputs shared by the menu and offer tests; kUpdate's version string is what the
// update menu item and UpdateOffer are expected to echo back.
const std::optional<UpdateAvailable> kNoUpdate;
const std::optional<UpdateAvailable> kUpdate =
    UpdateAvailable{LatestUpdate{QStringLiteral("0.1.40"), QStringLiteral("https://qor.example/download")}};

// Flattens the menu into one comparable string: each label gets a "| " prefix when a separator
// comes before it and an " (off)" suffix when it is disabled, and items are joined with ", ". For
// example, a disabled first item "Подключить" reads "Подключить (off)".
QString describe(const std::vector<TrayMenuItem>& items) {
  QStringList parts;
  for (const auto& item : items) parts << (item.separatorBefore ? QStringLiteral("| ") : QString()) + item.label + (item.enabled ? QString() : QStringLiteral(" (off)"));
  return parts.join(QStringLiteral(", "));
}

// Each row fixes the VPN state, the announced release and the update flow, and checks the whole
// menu. Connect is disabled while connecting or disconnecting, and becomes disconnect when
// connected, with no traffic or while recovering. With a release announced, the update item is
// disabled during the starting, downloading and restarting flows and offered again after an error
// or fallback. Without a release the flow is ignored: the downloading row still shows the disabled
// no-updates item.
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
    // The raw row text is streamed on failure so the mismatching case can be told apart.
    EXPECT_EQ(describe(TrayMenu::items(c.vpn, c.update, c.flow)), QString::fromUtf8(c.menu)) << c.menu;
  }
}

// The tooltip is "QOR VPN — " plus a phrase for the state; an error message of up to forty
// characters is shown whole, and a longer one keeps its first forty characters followed by "…".
// For example, forty characters plus '!' is forty-one, so the '!' is dropped and the ellipsis
// added.
TEST(TrayMenu, TooltipNamesTheStateAndCutsLongErrorsAtFortyCharacters) {
  const QString forty(40, u'ж');
  // 39 'a', one emoji stored as a surrogate pair, then 'b': 42 UTF-16 units but 41 characters. The
  // expected left(41) keeps the 39 'a' and both halves of the emoji, which is forty characters, so
  // the limit counts code points rather than QChars.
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

// Four looks cover seven states: idle is off; connecting, disconnecting and recovering are busy;
// connected is on; an error and no traffic are both alert.
TEST(TrayLook, EachStateHasTheLookOfItsKind) {
  const struct {
    VpnState vpn;
    TrayLook look;
  } cases[] = {
      {VpnIdle{}, TrayLook::off},
      {VpnConnecting{}, TrayLook::busy},
      {VpnConnected{}, TrayLook::on},
      {VpnDisconnecting{}, TrayLook::busy},
      {VpnError{QStringLiteral("x"), false}, TrayLook::alert},
      {VpnNoTraffic{}, TrayLook::alert},
      {VpnRecovering{.attempt = 2, .retryInSeconds = 4}, TrayLook::busy},
  };
  // The look is streamed as its integer value to identify the failing row.
  for (const auto& c : cases) EXPECT_EQ(trayLookFor(c.vpn), c.look) << static_cast<int>(c.look);
}

// Each look is rendered, saved as a PNG under the screenshot directory for inspection, and checked
// for its colour, a transparent corner and a difference from the looks before it.
TEST(TrayArt, EachLookIsAShieldInItsOwnColourWithItsOwnMark) {
  const struct {
    TrayLook look;
    QColor colour;
    const char* name;
  } looks[] = {
      {TrayLook::off, palette::muted(), "off"},
      {TrayLook::busy, palette::warning(), "busy"},
      {TrayLook::on, palette::success(), "on"},
      {TrayLook::alert, palette::error(), "alert"},
  };
  const QDir folder(QStringLiteral(QOR_SCREENSHOT_DIR "/TrayArt"));
  // mkpath(".") creates the folder and any missing parents; if it fails, the test stops before
  // trying to save.
  ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
  QList<QImage> drawn;
  for (const auto& l : looks) {
    // Rendered at 64 so that (32, 8) is the horizontal middle, eight pixels from the top, and (1,
    // 62) is next to the bottom-left corner.
    const QImage image = TrayArt::render(l.look, 64);
    EXPECT_TRUE(image.save(folder.filePath(QString::fromUtf8(l.name) + QStringLiteral(".png"))));
    // Inside the shield near its top, clear of the mark; outside it, the corners are empty.
    EXPECT_EQ(image.pixelColor(32, 8).rgb(), l.colour.rgb()) << l.name;
    EXPECT_EQ(image.pixelColor(1, 62).alpha(), 0) << l.name;
    // Each image is compared with every earlier one, so the four renderings must differ pairwise.
    for (const QImage& other : drawn) EXPECT_NE(image, other) << l.name;
    drawn << image;
  }
  // Also small: what a notification area asks for most.
  EXPECT_EQ(TrayArt::render(TrayLook::on, 16).size(), QSize(16, 16));
}

// The entry lives at autostart/qor-client.desktop under the given config root. disable succeeds
// even when no file exists yet, so calling it twice is harmless; enable writes a desktop entry
// whose Exec line is the quoted program followed by --hidden.
TEST(XdgAutostartEntry, StartsTheProgramHiddenAndGoesAwayWhenDisabled) {
  // QTemporaryDir deletes its directory when it goes out of scope, so no autostart file outlives
  // the test.
  QTemporaryDir config;
  XdgAutostartEntry entry(config.path());
  EXPECT_EQ(entry.path(), config.filePath(QStringLiteral("autostart/qor-client.desktop")));
  EXPECT_FALSE(entry.isEnabled());
  EXPECT_TRUE(entry.disable());

  // The path contains a space, which is why the Exec value must keep it as one quoted argument.
  ASSERT_TRUE(entry.enable(QStringLiteral("/opt/QOR VPN/qor_client")));
  QFile file(entry.path());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Splitting on '\n' leaves lines without terminators, so contains() below matches whole lines
  // only.
  const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
  EXPECT_EQ(lines.first(), QStringLiteral("[Desktop Entry]"));
  EXPECT_TRUE(lines.contains(QStringLiteral("Type=Application")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Exec=\"/opt/QOR VPN/qor_client\" --hidden")));
  file.close();

  // Written again for a program that moved: one entry, the new path.
  ASSERT_TRUE(entry.enable(QStringLiteral("/usr/bin/qor_client")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The newline on each side forces Exec to be a complete line of its own; the same QFile reopens
  // the path because it keeps its file name after close.
  EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("\nExec=\"/usr/bin/qor_client\" --hidden\n")));
  file.close();

  // Disabling removes the file itself, so isEnabled and QFile::exists both report it gone.
  EXPECT_TRUE(entry.disable());
  EXPECT_FALSE(entry.isEnabled());
  EXPECT_FALSE(QFile::exists(entry.path()));
}

TEST(XdgAutostartEntry, TheProgramIsOneQuotedArgumentWhateverItsCharacters) {
  const struct {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/usr/bin/qor_client", R"("/usr/bin/qor_client")"},
      {"/home/ann/my apps/qor_client", R"("/home/ann/my apps/qor_client")"},
      // Inside the quotes '"', '`', '$' and '\' take a backslash, which the file's own escaping
      // doubles; '%' is doubled against field codes.
      {R"(/opt/a"b/q)", R"("/opt/a\\"b/q")"},
      {"/opt/$HOME/`id`/q", R"("/opt/\\$HOME/\\`id\\`/q")"},
      {R"(/opt/back\slash/q)", R"("/opt/back\\\\slash/q")"},
      {"/opt/100%/q %f", R"("/opt/100%%/q %%f")"},
      {"/opt/new\nline/q", R"("/opt/new\nline/q")"},
  };
  for (const auto& c : cases) {
    // The raw program path is streamed so a failing row shows its input.
    EXPECT_EQ(XdgAutostartEntry::execArgument(QString::fromUtf8(c.program)), QString::fromUtf8(c.exec)) << c.program;
  }
}

// The rows that announce something are connecting to connected, connecting to an error, and
// connected to idle; each gives a kind, the title "QOR VPN" and a body, and the error body
// prefixes "Сбой: " to the message. Reaching idle from connecting or disconnecting, and entering
// connecting or disconnecting, give nothing.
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
    // The kind of the target state is printed so a failure says which transition was checked.
    EXPECT_EQ(VpnNotification::forTransition(c.previous, c.next), c.expected) << VpnNotification::kindOf(c.next).toStdString();
  }
}

// The offer carries the announced version, or nothing without a release, and is marked as
// installing for the downloading flow but not for idle or error.
TEST(UpdateOffer, ShowsTheAnnouncedVersionAndWhetherItIsBeingInstalled) {
  EXPECT_EQ(UpdateOfferFeed::offerFor(kNoUpdate, UpdateApplyIdle{}), (UpdateOffer{std::nullopt, false}));
  EXPECT_EQ(UpdateOfferFeed::offerFor(kUpdate, UpdateApplyIdle{}), (UpdateOffer{QStringLiteral("0.1.40"), false}));
  EXPECT_EQ(UpdateOfferFeed::offerFor(kUpdate, UpdateApplyDownloading{}), (UpdateOffer{QStringLiteral("0.1.40"), true}));
  EXPECT_EQ(UpdateOfferFeed::offerFor(kUpdate, UpdateApplyError{}), (UpdateOffer{QStringLiteral("0.1.40"), false}));
}

// args puts the program name first, because startsHidden looks only past the first element: a list
// that holds only "--hidden" gives false. Without arguments, or with a bare --command, the message
// is activate; --command with a value, given as a separate argument or after '=', runs that
// command.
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
  EXPECT_TRUE(DesktopLaunch::startsHidden(args({"--hidden"})));
  EXPECT_FALSE(DesktopLaunch::startsHidden(args({})));
  EXPECT_FALSE(DesktopLaunch::startsHidden({QStringLiteral("--hidden")}));

  for (const auto& message : {DesktopMessage::activate(), DesktopMessage::runCommand(QStringLiteral("disconnect"))}) {
    // encode yields one newline-terminated line; decode takes the line without its newline, hence
    // chopped(1), and must rebuild an equal message.
    const QByteArray line = message.encode();
    ASSERT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(DesktopMessage::decode(line.chopped(1)), message);
  }
  // Refused inputs: empty text, plain text, a JSON array, a command that is not a string, activate
  // set to false, and an empty object.
  for (const char* bad : {"", "disconnect", "[]", "{\"command\":5}", "{\"activate\":false}", "{}"}) {
    EXPECT_FALSE(DesktopMessage::decode(QByteArray(bad))) << bad;
  }
}

}  // namespace
}  // namespace qor::client
