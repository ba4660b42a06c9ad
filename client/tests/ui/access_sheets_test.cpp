/*
 * Exercises the enter-key, Telegram login and switch-key sheets end to end. Each test opens the
 * real window, opens a sheet through root->sheets().show(), drives it with UiDriver clicks and
 * typing, and shapes the backend's answers through its admin endpoints: fault rules, a readiness
 * delay and the Telegram confirmation. The sheet's boolean result lands in sheetResult, which
 * sheetClosed waits for. backend->countRequests is read before and after an action to prove how
 * many requests that action sent.
 */
#include <QClipboard>
#include <QGuiApplication>

#include "app/account_screens.h"
#include "async_test.h"
#include "features/access/access_sheets.h"
#include "ui/message_area.h"
#include "ui_fixture.h"

namespace qor::client {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::runAsync;

// The access sheets over the real window and the dev backend.
class AccessSheetsTest : public testing::UiFixture {
 protected:
  static inline const QString kTelegramUser = QStringLiteral("700100200");
  // A second key of the same account, and one another device holds.
  static inline const QString kSpareCode = QStringLiteral("QOR-TEST-SPRE-KEY3");
  static inline const QString kSpareId = QStringLiteral("key_spare_0001");
  static inline const QString kLooseCode = QStringLiteral("QOR-TEST-FREE-KEY4");

  // Seeds one Telegram user who owns three keys: the monthly kCode, the yearly spare with a fixed
  // id so that its list items can be named, and a key bound to an android device by a 64-character
  // fingerprint. A fourth key, the trial one, has no owner.
  json seed() const override {
    return {{"telegram_users", json::array({{{"id", kTelegramUser.toStdString()}, {"username", "anna_dev"}}})},
            {"keys", json::array({
                         {{"code", kCode.toStdString()}, {"plan", "monthly"},
                          {"telegram_user_id", kTelegramUser.toStdString()}},
                         {{"code", kSpareCode.toStdString()}, {"id", kSpareId.toStdString()}, {"plan", "yearly"},
                          {"valid_days", 200}, {"telegram_user_id", kTelegramUser.toStdString()}},
                         {{"code", "QOR-TEST-BUSY-KEY5"}, {"telegram_user_id", kTelegramUser.toStdString()},
                          {"bound_device", {{"fingerprint", std::string(64, 'a')}, {"platform", "android"}}}},
                         {{"code", kLooseCode.toStdString()}, {"plan", "trial"}},
                     })}};
  }

  QCoro::Task<bool> openSheet(AccessSheets::Sheet sheet, QString shownItem) {
    // Cleared so that a result left by an earlier sheet is not taken for this one.
    sheetResult = std::nullopt;
    // The result of the show() task is stored in sheetResult once the task finishes, with root as
    // the receiving context.
    QCoro::connect(root->sheets().show(sheet), root.get(), [this](bool result) { sheetResult = result; });
    // Success means only that the given item appeared, not that the sheet's data has loaded.
    co_return co_await ui->waitForShown(shownItem);
  }
  // Opens the key-switch sheet and waits for the key list it reads when it opens.
  QCoro::Task<bool> openSwitchSheet() {
    // Counted before opening, so only a read made by this opening lets the wait below pass.
    const int reads = backend->countRequests(QStringLiteral("GET /me/keys"));
    if (!co_await openSheet(AccessSheets::Sheet::SwitchKey, QStringLiteral("switchKeySheet"))) co_return false;
    const auto loaded = [&] { return root->account().switchKey()->listState() == SwitchKeyViewModel::ListState::Loaded; };
    // Both checks are needed, because the Loaded state alone could be left over from an earlier
    // opening.
    if (!co_await testing::waitUntil(
            [&] { return backend->countRequests(QStringLiteral("GET /me/keys")) > reads && loaded(); })) {
      co_return false;
    }
    // Reads that a switch just before started may still be out; their answers come next.
    co_await testing::settle(300ms);
    co_return co_await testing::waitUntil(loaded);
  }
  QCoro::Task<bool> sheetClosed(std::chrono::milliseconds timeout = 10s) {
    co_return co_await testing::waitUntil([&] { return sheetResult.has_value(); }, timeout);
  }
  // Fault rules are JSON objects with a path and either a status with a body or a delay_ms, as the
  // tests below build them.
  QCoro::Task<void> fault(json rule) { co_await backend->admin("POST", QStringLiteral("/faults"), std::move(rule)); }
  void retype(const QString& text) {
    // Focuses the field, selects everything with Ctrl+A and deletes it, then types the new text
    // key by key.
    ui->click(QStringLiteral("codeField"));
    ui->key(Qt::Key_A, Qt::ControlModifier);
    ui->key(Qt::Key_Backspace);
    ui->type(text);
  }
  // Empty when the binding holds no access code.
  QString currentCode() { return app->accessBindingProvider().value().accessCode.value_or(QString()); }

  std::optional<bool> sheetResult;
};

TEST_F(AccessSheetsTest, EnterKeyShowsEachRedeemFailureThenSignsIn) {
  runAsync(
      [&]() -> QCoro::Task<void> {
        EXPECT_TRUE(co_await openWindow());
        EXPECT_TRUE(co_await openSheet(AccessSheets::Sheet::EnterKey, QStringLiteral("codeField")));
        // The field reformats what is typed, so its text is compared with the formatted form
        // rather than with the input.
        retype(QStringLiteral("ab12 cd34-ef56gh"));
        EXPECT_EQ(ui->text(QStringLiteral("codeField")), QStringLiteral("AB2C-D34E-F56G"));

        // step names the case in messages and screenshots, and a null fault leaves the backend
        // unchanged. An empty banner means the failure is expected under the field instead, and
        // buy tells whether the banner's buy button is shown.
        struct Case {
          const char* step;
          json fault;
          QString banner;
          bool buy;
          QString fieldError;
        };
        // A vector: GCC 12 cannot keep a plain array in a coroutine frame.
        const std::vector<Case> cases = {
            {"not-found", nullptr, {}, false, QStringLiteral("Ключ не распознан. Проверьте формат XXXX-XXXX-XXXX.")},
            {"rate-limited", {{"status", 429}, {"body", {{"error", "rate_limited"}}}},
             QStringLiteral("Слишком много попыток. Попробуйте через 60 сек."), false, {}},
            {"already-bound", {{"status", 409}, {"body", {{"error", "already_bound"}}}},
             QStringLiteral("Этот ключ уже активирован на другом устройстве. Купите новый."), true, {}},
            {"expired", {{"status", 410}, {"body", {{"reason", "expired"}}}},
             QStringLiteral("Этот ключ истёк. Купите новый, чтобы продолжить."), true, {}},
            {"server", {{"status", 502}, {"body", "bad gateway"}},
             QStringLiteral("Сервис временно недоступен. Попробуйте позже."), false, {}},
        };
        for (const Case& c : cases) {
          if (!c.fault.is_null()) {
            json rule = c.fault;
            // Every rule is aimed at the redeem endpoint, and the same code is submitted for each
            // case.
            rule["path"] = "/access-keys/redeem";
            co_await fault(rule);
          }
          retype(QStringLiteral("TEST-NNNE-KEY9"));
          EXPECT_TRUE(ui->click(QStringLiteral("enterKey.activate")));
          // A banner failure must leave the field without an error, and a field failure must show
          // no banner.
          if (!c.banner.isEmpty()) {
            EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("redeemBanner.text"), c.banner)) << c.step;
            EXPECT_EQ(ui->isShown(QStringLiteral("redeemBanner.buy")), c.buy) << c.step;
            EXPECT_FALSE(ui->isShown(QStringLiteral("codeField.error"))) << c.step;
          } else {
            EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("codeField.error"), c.fieldError)) << c.step;
            EXPECT_FALSE(ui->isShown(QStringLiteral("redeemBanner"))) << c.step;
          }
          screenshot(QString::fromUtf8(c.step));
        }

        // The real key: the activating hint counts the seconds, then the sheet closes with success.
        const json slowReadiness = {{"delay_seconds", 2}};
        // The readiness delay is set before activating, so activation is still under way when the
        // hint is read.
        co_await backend->admin("POST", QStringLiteral("/profile/readiness"), slowReadiness);
        retype(kCode.mid(4));
        EXPECT_TRUE(ui->click(QStringLiteral("enterKey.activate")));
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("enterKey.hint")));
        // The hint is checked only for its shape, a middle-dot separator and a trailing s, because
        // the seconds it shows vary.
        EXPECT_TRUE(ui->text(QStringLiteral("enterKey.hint")).contains(QStringLiteral(" · ")));
        EXPECT_TRUE(ui->text(QStringLiteral("enterKey.hint")).endsWith(u's'));
        // The activate button stays disabled while activation runs.
        EXPECT_FALSE(ui->isEnabled(QStringLiteral("enterKey.activate")));
        screenshot(QStringLiteral("activating"));
        EXPECT_TRUE(co_await sheetClosed());
        EXPECT_EQ(sheetResult, true);
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("active.connect")));
        screenshot(QStringLiteral("home-active"));
      },
      60s);
}

TEST_F(AccessSheetsTest, TelegramLoginConfirmedThroughTheBot) {
  runAsync(
      [&]() -> QCoro::Task<void> {
        EXPECT_TRUE(co_await openWindow());
        // opening and shown bracket the moment the login began; the clock offsets below are
        // computed from them.
        const QDateTime opening = QDateTime::currentDateTimeUtc();
        EXPECT_TRUE(co_await openSheet(AccessSheets::Sheet::TelegramLogin, QStringLiteral("tgLogin.qr")));
        const QDateTime shown = QDateTime::currentDateTimeUtc();
        EXPECT_EQ(ui->text(QStringLiteral("sheet.title")), QStringLiteral("Войти через Telegram"));
        EXPECT_TRUE(ui->text(QStringLiteral("tgLogin.status")).startsWith(QStringLiteral("Ждём подтверждения · ")));
        const QString shortCode = ui->text(QStringLiteral("tgLogin.code"));
        // Seven characters with a dash at index 3: three characters, the dash, then three more.
        EXPECT_EQ(shortCode.size(), 7) << shortCode.toStdString();
        EXPECT_EQ(shortCode.at(3), u'-');
        EXPECT_TRUE(ui->find(QStringLiteral("tgLogin.qr"))->property("valid").toBool());
        EXPECT_FALSE(ui->isShown(QStringLiteral("tgLogin.lateNote")));
        screenshot(QStringLiteral("awaiting"));

        EXPECT_TRUE(ui->click(QStringLiteral("tgLogin.copyCode")));
        // The copied code has its dash removed.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString(shortCode).remove(u'-'));
        EXPECT_EQ(root->messages().text(), QStringLiteral("Код скопирован"));
        EXPECT_TRUE(ui->click(QStringLiteral("tgLogin.openTelegram")));
        EXPECT_FALSE(opener->opened.empty());
        // Guarded so that back() is never called on an empty list after a failed expectation.
        if (!opener->opened.empty()) {
          EXPECT_EQ(opener->opened.back().scheme(), QStringLiteral("tg"));
        }

        // A minute of waiting brings the note about the bot's answer. The login began between
        // `opening` and `shown`; the injected clock is moved so that just under a minute, then at
        // least a minute has passed for it.
        const auto secondsSince = [](const QDateTime& moment) {
          // Whole seconds rounded up: 1500 ms gives (1500 + 999) / 1000 = 2.
          return (moment.msecsTo(QDateTime::currentDateTimeUtc()) + 999) / 1000;
        };
        // For example, 1.5 s after opening the offset is 58 - 2 = 56, so the clock reads 57.5 s
        // after opening. The login began no earlier than opening, so that is still under a minute
        // since it began.
        clock->offsetSeconds = 58 - secondsSince(opening);
        co_await testing::settle(150ms);
        EXPECT_FALSE(ui->isShown(QStringLiteral("tgLogin.lateNote")));
        // For example, 1.3 s after shown the offset is 60 + 2 = 62, so the clock reads more than
        // 62 s past shown. The login began no later than shown, so that is at least a minute since
        // it began.
        clock->offsetSeconds = 60 + secondsSince(shown);
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("tgLogin.lateNote")));
        screenshot(QStringLiteral("late-note"));
        // Restored so that later steps run on the real time.
        clock->offsetSeconds = 0;

        // The admin call confirms the short code, without its dash, for the seeded Telegram user.
        // After that the sheet must close with success, and the session and the binding must
        // reflect the login.
        const json confirm = {{"short_code", QString(shortCode).remove(u'-').toStdString()},
                              {"telegram_user_id", kTelegramUser.toStdString()}};
        co_await backend->admin("POST", QStringLiteral("/telegram/confirm"), confirm);
        EXPECT_TRUE(co_await sheetClosed());
        EXPECT_EQ(sheetResult, true);
        EXPECT_EQ(app->sessionSnapshotProvider().value()->telegramUserId, kTelegramUser);
        EXPECT_EQ(app->accessBindingProvider().value().status, AccessBindingStatus::active);
      },
      40s);
}

TEST_F(AccessSheetsTest, TelegramLoginFailuresAndRetry) {
  runAsync(
      [&]() -> QCoro::Task<void> {
        EXPECT_TRUE(co_await openWindow());
        // The start call outlasts the client's receive limit: no connection to speak of.
        const json outlasting = {{"path", "/telegram/auth/start"}, {"delay_ms", 10800}};
        co_await fault(outlasting);
        // The sheet's first status text is checked while the start call is still held back by the
        // delay rule.
        EXPECT_TRUE(co_await openSheet(AccessSheets::Sheet::TelegramLogin, QStringLiteral("tgLogin.status")));
        EXPECT_EQ(ui->text(QStringLiteral("tgLogin.status")), QStringLiteral("Готовим вход через Telegram…"));
        screenshot(QStringLiteral("preparing"));
        // The 15 s limit leaves room beyond the 10.8 s delay.
        EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("tgLogin.failureTitle"),
                                             QStringLiteral("Нет связи с сервером"), 15s));
        EXPECT_EQ(ui->text(QStringLiteral("tgLogin.failureBody")), QStringLiteral("Проверьте интернет и попробуйте снова."));
        screenshot(QStringLiteral("network"));

        // Retrying starts a fresh login.
        const int starts = backend->countRequests(QStringLiteral("POST /telegram/auth/start"));
        EXPECT_TRUE(ui->click(QStringLiteral("tgLogin.retry")));
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("tgLogin.qr")));
        EXPECT_EQ(backend->countRequests(QStringLiteral("POST /telegram/auth/start")), starts + 1);

        // Cancelling ends the wait with its own text; the sheet stays until closed.
        EXPECT_TRUE(ui->click(QStringLiteral("tgLogin.cancel")));
        EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("tgLogin.failureTitle"), QStringLiteral("Отменено")));
        EXPECT_TRUE(ui->isShown(QStringLiteral("tgLogin.retry")));
        screenshot(QStringLiteral("cancelled"));
        // Closing after a cancel gives false as the sheet's result.
        EXPECT_TRUE(ui->click(QStringLiteral("sheet.close")));
        EXPECT_TRUE(co_await sheetClosed());
        EXPECT_EQ(sheetResult, false);
      },
      60s);
}

TEST_F(AccessSheetsTest, SwitchKeyMovesToAnotherKeyAndRefusesToCloseWhileBusy) {
  runAsync(
      [&]() -> QCoro::Task<void> {
        // Signed in before the window opens.
        EXPECT_TRUE(co_await signInWithCode(kCode));
        EXPECT_TRUE(co_await openWindow());
        EXPECT_TRUE(co_await openSwitchSheet());
        EXPECT_EQ(ui->text(QStringLiteral("sheet.title")), QStringLiteral("Сменить ключ"));
        // List items are named switchKey.key.<id>, with .title and .subtitle parts, built here
        // from the seeded spare id.
        EXPECT_EQ(ui->text(QStringLiteral("switchKey.key.") + kSpareId + QStringLiteral(".title")), kSpareCode);
        EXPECT_TRUE(ui->text(QStringLiteral("switchKey.key.") + kSpareId + QStringLiteral(".subtitle"))
                        .startsWith(QStringLiteral("Год · осталось ")));
        screenshot(QStringLiteral("list"));

        // Another device holds the key by now: the reason shows and the sheet stays.
        const json boundElsewhere = {{"path", "/me/session/switch-key"}, {"status", 403},
                                     {"body", {{"error", "bound_to_other_device"}, {"reason", "bound_to_other_device"}}}};
        co_await fault(boundElsewhere);
        EXPECT_TRUE(ui->click(QStringLiteral("switchKey.key.") + kSpareId));
        EXPECT_TRUE(co_await ui->waitForText(
            QStringLiteral("switchKey.errorText"),
            QStringLiteral("Этот ключ привязан к другому устройству. Войди под тем же TG на нужном устройстве.")));
        // No result yet and kCode still current show that the refused switch changed nothing.
        EXPECT_FALSE(sheetResult.has_value());
        EXPECT_EQ(currentCode(), kCode);
        screenshot(QStringLiteral("bound-elsewhere"));

        // A slow switch: the sheet cannot be closed in any way meanwhile.
        const json slowSwitch = {{"path", "/me/session/switch-key"}, {"delay_ms", 1500}};
        co_await fault(slowSwitch);
        EXPECT_TRUE(ui->click(QStringLiteral("switchKey.key.") + kSpareId));
        // The test waits for the close button to turn disabled while the delayed switch is in
        // flight.
        EXPECT_TRUE(co_await testing::waitUntil([&] { return !ui->isEnabled(QStringLiteral("sheet.close")); }));
        EXPECT_FALSE(ui->isShown(QStringLiteral("switchKey.errorText")));
        // Three routes to closing are tried: the close button, Escape and the view model's
        // dismiss(). The click's return value is ignored because the button is disabled.
        ui->click(QStringLiteral("sheet.close"));
        ui->key(Qt::Key_Escape);
        root->account().switchKey()->dismiss();
        // A short settle gives any of those attempts time to take effect before the sheet is
        // checked.
        co_await testing::settle(50ms);
        EXPECT_TRUE(ui->isShown(QStringLiteral("switchKeySheet")));
        EXPECT_FALSE(sheetResult.has_value());
        screenshot(QStringLiteral("busy"));

        // Once the 1.5 s delay passes, the switch succeeds and the spare key becomes current.
        EXPECT_TRUE(co_await sheetClosed());
        EXPECT_EQ(sheetResult, true);
        EXPECT_EQ(currentCode(), kSpareCode);
        EXPECT_EQ(app->sessionSnapshotProvider().value()->accessKeyId, kSpareId);

        // Choosing the key in use closes the sheet without a request.
        const int switches = backend->countRequests(QStringLiteral("POST /me/session/switch-key"));
        EXPECT_TRUE(co_await openSwitchSheet());
        // The spare has been the key in use since the switch above.
        EXPECT_TRUE(ui->click(QStringLiteral("switchKey.key.") + kSpareId));
        EXPECT_TRUE(co_await sheetClosed());
        EXPECT_EQ(sheetResult, false);
        EXPECT_EQ(backend->countRequests(QStringLiteral("POST /me/session/switch-key")), switches);
      },
      60s);
}

TEST_F(AccessSheetsTest, SwitchKeyAddsACodeAndMovesToItsKey) {
  runAsync(
      [&]() -> QCoro::Task<void> {
        EXPECT_TRUE(co_await signInWithCode(kCode));
        EXPECT_TRUE(co_await openWindow());
        EXPECT_TRUE(co_await openSwitchSheet());
        EXPECT_TRUE(ui->click(QStringLiteral("switchKey.addToggle")));
        EXPECT_TRUE(co_await ui->waitForShown(QStringLiteral("switchKey.add")));
        // A short, malformed code typed into the add field.
        retype(QStringLiteral("test-rvkd"));
        EXPECT_TRUE(ui->click(QStringLiteral("switchKey.add")));
        co_await testing::settle(50ms);
        // A malformed code is refused without a request and without a banner.
        EXPECT_FALSE(ui->isShown(QStringLiteral("redeemBanner")));
        EXPECT_EQ(backend->countRequests(QStringLiteral("POST /access-keys/redeem")), 1);
        screenshot(QStringLiteral("add-block"));

        // The trial key is typed into the same field and added. The sheet then closes with
        // success, and the binding shows the trial plan.
        retype(kLooseCode.mid(4));
        EXPECT_TRUE(ui->click(QStringLiteral("switchKey.add")));
        EXPECT_TRUE(co_await sheetClosed());
        EXPECT_EQ(sheetResult, true);
        EXPECT_EQ(currentCode(), kLooseCode);
        EXPECT_EQ(app->accessBindingProvider().value().plan, QStringLiteral("trial"));
      },
      40s);
}

}  // namespace
}  // namespace qor::client
