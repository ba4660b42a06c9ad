/*
 * Drives the key-entry sheet through the real window against the dev backend. It checks how typed
 * and pasted codes are normalised, when a redeem request is sent and what the sheet resolves to.
 * The seed adds one revoked key to the fixture's keys. openSheet must run after openWindow: it
 * resets sheetResult and hooks the sheet's task, so each test can wait for the value the sheet
 * ends with.
 */
#include <QClipboard>
#include <QGuiApplication>

#include "async_test.h"
#include "features/access/access_sheets.h"
#include "ui_fixture.h"

namespace qor::client {
namespace {

using nlohmann::json;
using testing::runAsync;

class EnterKeyTest : public testing::UiFixture {
 protected:
  // Extends the fixture's seed instead of replacing it, so the usual keys stay redeemable and one
  // revoked code is added for the banner case.
  json seed() const override {
    json keys = UiFixture::seed();
    keys["keys"].push_back({{"code", "QOR-TEST-RVKD-KEY7"}, {"status", "revoked"}});
    return keys;
  }

  QCoro::Task<bool> openSheet() {
    // Cleared first so that a result left from an earlier opening cannot satisfy a later wait.
    sheetResult = std::nullopt;
    QCoro::connect(root->sheets().show(AccessSheets::Sheet::EnterKey), root.get(),
                   [this](bool result) { sheetResult = result; });
    co_return co_await ui->waitForShown(QStringLiteral("codeField"));
  }

  void retype(const QString& text) {
    // Select-all and Backspace empty the field first, so the typed text replaces the old code
    // rather than being appended to it.
    ui->click(QStringLiteral("codeField"));
    ui->key(Qt::Key_A, Qt::ControlModifier);
    ui->key(Qt::Key_Backspace);
    ui->type(text);
  }

  // Counts the redeem calls the backend received, which is how the test proves that a malformed
  // code is refused on the client.
  int redeems() { return backend->countRequests(QStringLiteral("POST /access-keys/redeem")); }

  std::optional<bool> sheetResult;
};

TEST_F(EnterKeyTest, RedeemsATypedCodeAndClosesWithSuccess) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await openWindow());
    EXPECT_TRUE(co_await openSheet());
    EXPECT_EQ(ui->text(QStringLiteral("sheet.title")), QStringLiteral("Ввести ключ"));
    screenshot(QStringLiteral("open"));

    // Short codes are refused at once, without a request.
    retype(QStringLiteral("abcd efgh"));
    // The field upper-cases its input and turns the space into a dash: "abcd efgh" becomes
    // "ABCD-EFGH", two groups where the format needs three.
    EXPECT_EQ(ui->text(QStringLiteral("codeField")), QStringLiteral("ABCD-EFGH"));
    EXPECT_TRUE(ui->click(QStringLiteral("enterKey.activate")));
    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("codeField.error"), QStringLiteral("Формат XXXX-XXXX-XXXX.")));
    EXPECT_EQ(redeems(), 0);
    screenshot(QStringLiteral("format-error"));

    // A revoked key: the banner with the way to buy a new one; editing clears it.
    retype(QStringLiteral("test-rvkd-key7"));
    // Return submits just as the activate button does; the body is sent without its prefix and is
    // answered as revoked.
    ui->key(Qt::Key_Return);
    EXPECT_TRUE(co_await ui->waitForText(QStringLiteral("redeemBanner.text"),
                                         QStringLiteral("Этот ключ был отозван. Купите новый, чтобы продолжить.")));
    EXPECT_TRUE(ui->isShown(QStringLiteral("redeemBanner.buy")));
    EXPECT_EQ(ui->text(QStringLiteral("codeField")), QStringLiteral("TEST-RVKD-KEY7"));
    screenshot(QStringLiteral("revoked"));
    // A pasted full code keeps only its body.
    QGuiApplication::clipboard()->setText(QStringLiteral("QOR-TEST-MNTH-KEY2"));
    ui->click(QStringLiteral("codeField"));
    ui->key(Qt::Key_A, Qt::ControlModifier);
    ui->key(Qt::Key_V, Qt::ControlModifier);
    // The edit made by pasting is what hides the revoked banner.
    EXPECT_FALSE(ui->isShown(QStringLiteral("redeemBanner")));
    EXPECT_EQ(ui->text(QStringLiteral("codeField")), QStringLiteral("TEST-MNTH-KEY2"));

    EXPECT_TRUE(ui->click(QStringLiteral("enterKey.activate")));
    EXPECT_TRUE(co_await testing::waitUntil([&] { return sheetResult.has_value(); }));
    EXPECT_EQ(sheetResult, true);
    EXPECT_FALSE(ui->isShown(QStringLiteral("enterKeySheet")));
    EXPECT_TRUE(app->sessionSnapshotProvider().value());
    // The stored binding carries the full code with its prefix, even though the field showed only
    // the body.
    EXPECT_EQ(app->accessBindingProvider().value().accessCode, QStringLiteral("QOR-TEST-MNTH-KEY2"));
  });
}

TEST_F(EnterKeyTest, ClosingTheSheetResolvesFalse) {
  runAsync([&]() -> QCoro::Task<void> {
    EXPECT_TRUE(co_await openWindow());
    EXPECT_TRUE(co_await openSheet());
    EXPECT_TRUE(ui->click(QStringLiteral("sheet.close")));
    EXPECT_TRUE(co_await testing::waitUntil([&] { return sheetResult.has_value(); }));
    // Closing without redeeming resolves the sheet's task to false and leaves no session behind.
    EXPECT_EQ(sheetResult, false);
    EXPECT_EQ(root->sheets().open(), AccessSheets::Sheet::None);
    EXPECT_FALSE(app->sessionSnapshotProvider().value());
  });
}

}  // namespace
}  // namespace qor::client
