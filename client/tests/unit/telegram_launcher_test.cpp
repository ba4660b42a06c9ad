#include <gtest/gtest.h>

#include "qt_print.h"

#include "core/platform/telegram_launcher.h"
#include "test_doubles.h"

namespace qor::client {
namespace {

class TelegramLauncherTest : public ::testing::Test {
 protected:
  testing::RecordingUrlOpener opener;
  TelegramLauncher launcher{opener, {QStringLiteral("t.me"), QStringLiteral("telegram.me")}};
};

TEST_F(TelegramLauncherTest, OpensTheAppLinkForAOneSegmentBotLink) {
  EXPECT_TRUE(launcher.launchTelegram(QUrl(QStringLiteral("https://T.ME/qor_bot?start=buy"))));
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_EQ(opener.opened[0], QUrl(QStringLiteral("tg://resolve?domain=qor_bot&start=buy")));
}

TEST_F(TelegramLauncherTest, FallsBackToTheWebLinkWithoutTheApp) {
  opener.appInstalled = false;
  const QUrl link(QStringLiteral("https://t.me/qor_bot?start=keys"));
  EXPECT_TRUE(launcher.launchTelegram(link));
  EXPECT_EQ(opener.opened.back(), link);
}

TEST_F(TelegramLauncherTest, OtherLinksAreOpenedAsTheyAre) {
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

}  // namespace
}  // namespace qor::client
