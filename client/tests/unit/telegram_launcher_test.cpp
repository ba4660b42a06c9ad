#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "qt_print.h"

#include "async_test.h"
#include "core/platform/desktop_url_opener.h"
#include "core/platform/telegram_launcher.h"
#include "core/platform/xdg_mime_scheme_handlers.h"
#include "test_doubles.h"

namespace qor::client {
namespace {

class TelegramLauncherTest : public ::testing::Test {
 protected:
  testing::RecordingUrlOpener opener;
  // Only these two hosts count as Telegram web links; the T.ME test expects the host match to
  // ignore case.
  TelegramLauncher launcher{opener, {QStringLiteral("t.me"), QStringLiteral("telegram.me")}};
};

TEST_F(TelegramLauncherTest, OpensTheAppLinkForAOneSegmentBotLink) {
  EXPECT_TRUE(launcher.launchTelegram(QUrl(QStringLiteral("https://T.ME/qor_bot?start=buy"))));
  ASSERT_EQ(opener.opened.size(), 1u);
  // The bot name becomes the domain parameter and the start query is carried over unchanged.
  EXPECT_EQ(opener.opened[0], QUrl(QStringLiteral("tg://resolve?domain=qor_bot&start=buy")));
}

TEST_F(TelegramLauncherTest, FallsBackToTheWebLinkWithoutTheApp) {
  opener.appInstalled = false;
  const QUrl link(QStringLiteral("https://t.me/qor_bot?start=keys"));
  EXPECT_TRUE(launcher.launchTelegram(link));
  EXPECT_EQ(opener.opened.back(), link);
}

TEST_F(TelegramLauncherTest, OtherLinksAreOpenedAsTheyAre) {
  // A second path segment, another host, or a link already in tg form is not rewritten.
  for (const char* text : {"https://t.me/qor_bot/extra", "https://example.com/qor_bot", "tg://resolve?domain=x"}) {
    opener.opened.clear();
    launcher.launchTelegram(QUrl(QString::fromLatin1(text)));
    ASSERT_EQ(opener.opened.size(), 1u) << text;
    EXPECT_EQ(opener.opened[0], QUrl(QString::fromLatin1(text)));
  }
}

TEST_F(TelegramLauncherTest, BotLinkCarriesOnlyTheStartParameter) {
  EXPECT_EQ(TelegramLauncher::botLinkWithStart(QUrl(QStringLiteral("https://t.me/qor_bot")), QStringLiteral("login_ab")),
            QUrl(QStringLiteral("https://t.me/qor_bot?start=login_ab")));
}

TEST(DesktopUrlOpener, AnAppLinkNeedsADefaultApplicationForItsScheme) {
  const QUrl appLink(QStringLiteral("tg://resolve?domain=qor_bot"));
  const QUrl webLink(QStringLiteral("https://t.me/qor_bot"));

  auto none = std::make_shared<testing::FixedSchemeHandlers>(QStringList{});
  DesktopUrlOpener bare(none);
  EXPECT_FALSE(bare.canOpen(appLink));
  // The opener asks the handler source about the tg scheme alone.
  EXPECT_EQ(none->asked, QStringList{QStringLiteral("tg")});
  // An https link is openable without any registered handler.
  EXPECT_TRUE(bare.canOpen(webLink));

  DesktopUrlOpener withTelegram(std::make_shared<testing::FixedSchemeHandlers>(QStringList{QStringLiteral("tg")}));
  EXPECT_TRUE(withTelegram.canOpen(appLink));
}

// xdg-mime stand-ins: each prints what the real one would for the desktop it pretends to be.
TEST(XdgMimeSchemeHandlers, ReadsTheDefaultApplicationOfTheSchemeHandlerType) {
  testing::ensureApplication();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const auto standIn = [&](const char* name, const char* body) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QByteArray("#!/bin/sh\n") + body);
    script.close();
    // The owner-execute bit lets the script run directly through its shebang line.
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  };
  // Prints a handler only for the exact query of the tg scheme-handler type and always exits 0, so
  // any other scheme gets empty output.
  const QString telegram = standIn("with-telegram", R"(
[ "$1 $2 $3" = "query default x-scheme-handler/tg" ] && echo org.telegram.desktop.desktop
exit 0
)");
  const QString empty = standIn("without-handlers", "exit 0\n");
  // Prints a handler but exits with 3, so output from a failed run must not count.
  const QString broken = standIn("broken", "echo org.telegram.desktop.desktop; exit 3\n");

  EXPECT_TRUE(XdgMimeSchemeHandlers(telegram).hasHandler(QStringLiteral("tg")));
  EXPECT_FALSE(XdgMimeSchemeHandlers(telegram).hasHandler(QStringLiteral("tgx")));
  EXPECT_FALSE(XdgMimeSchemeHandlers(empty).hasHandler(QStringLiteral("tg")));
  EXPECT_FALSE(XdgMimeSchemeHandlers(broken).hasHandler(QStringLiteral("tg")));
  // A program path that does not exist counts as no handler rather than an error.
  EXPECT_FALSE(XdgMimeSchemeHandlers(folder.filePath(QStringLiteral("missing"))).hasHandler(QStringLiteral("tg")));
}

}  // namespace
}  // namespace qor::client
