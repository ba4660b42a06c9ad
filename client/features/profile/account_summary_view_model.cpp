/*
 * Reads the profile page's access card from the access binding on each property read, showing a
 * dash for a missing plan or expiry. It re-notifies QML whenever the binding changes. Copying puts
 * the code on the clipboard with a short message, and renewing opens the bot link with a start
 * parameter.
 */
#include "features/profile/account_summary_view_model.h"

#include <QClipboard>
#include <QGuiApplication>

#include "features/access/key_labels.h"
#include "features/profile/profile_labels.h"

namespace qor::client {

namespace {

constexpr std::chrono::seconds kCopiedMessage{2};
// Shown in place of a missing plan or valid-until date.
const QString kNone = QStringLiteral("—");

}  // namespace

AccountSummaryViewModel::AccountSummaryViewModel(Services services, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
  connect(&_services.accessBinding, &ObservableSignals::changed, this, &AccountSummaryViewModel::changed);
}

QString AccountSummaryViewModel::statusText() const { return accessStatusChip(_binding().status).text; }

int AccountSummaryViewModel::statusTone() const { return static_cast<int>(accessStatusChip(_binding().status).tone); }

QString AccountSummaryViewModel::plan() const {
  const auto& plan = _binding().plan;
  return plan ? planWord(*plan) : kNone;
}

QString AccountSummaryViewModel::validityLabel() const { return validityRowLabel(_binding().status); }

QString AccountSummaryViewModel::validUntil() const {
  const auto& validUntil = _binding().validUntil;
  return validUntil ? dayMonthYear(*validUntil) : kNone;
}

void AccountSummaryViewModel::copyCode() {
  // An empty code, whether missing or blank, copies nothing and shows no message.
  if (code().isEmpty()) return;
  QGuiApplication::clipboard()->setText(code());
  _services.messages.show(TransientMessage{.text = QStringLiteral("Ключ скопирован"), .duration = kCopiedMessage});
}

void AccountSummaryViewModel::renew() {
  // Opens the bot link with the start parameter "buy"; the launcher's result is not used.
  _services.telegram.launchTelegram(TelegramLauncher::botLinkWithStart(_services.botLink, QStringLiteral("buy")));
}

}  // namespace qor::client
