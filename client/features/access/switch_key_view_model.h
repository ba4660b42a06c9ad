#pragma once

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "core/platform/clock.h"
#include "core/platform/device_fingerprint.h"
#include "core/platform/telegram_launcher.h"
#include "features/access/access_redeem_controller.h"
#include "features/access/access_sheets.h"
#include "features/access/key_switch.h"
#include "features/access/linked_keys_controller.h"

namespace qor::client {

// The key-switch sheet: the account's keys this device may move to, moving to one, and adding a
// new code and moving to its key. While busy the sheet cannot be closed and nothing in it reacts.
class SwitchKeyViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("created by the application")

  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // The key being switched to while a switch runs from the list; "" otherwise.
  Q_PROPERTY(QString switchingKey READ switchingKey NOTIFY changed)
  Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
  Q_PROPERTY(bool bannerOffersPurchase READ bannerOffersPurchase NOTIFY changed)
  Q_PROPERTY(QString switchError READ switchError NOTIFY changed)
  Q_PROPERTY(ListState listState READ listState NOTIFY changed)
  // Entries: {id, title, subtitle, current}.
  Q_PROPERTY(QVariantList keys READ keys NOTIFY changed)
  Q_PROPERTY(bool addExpanded READ addExpanded NOTIFY changed)
  Q_PROPERTY(QString code READ code NOTIFY codeChanged)

 public:
  enum class ListState { Loading, Error, Loaded };
  Q_ENUM(ListState)

  struct Services {
    AccessRedeemController& redeem;
    // The account's key list, created on first use.
    std::function<LinkedKeysController&()> linkedKeys;
    KeySwitch& keySwitch;
    SessionStore& sessionStore;
    DeviceFingerprint& fingerprint;
    AccessSheets& sheets;
    TelegramLauncher& telegram;
    QUrl botLink;
    const Clock& clock;
  };

  explicit SwitchKeyViewModel(Services services, QObject* parent = nullptr);

  bool busy() const { return _switching || redeemInProgress(_services.redeem.phase()); }
  QString switchingKey() const { return _switching ? _switchingKey : QString(); }
  QString bannerText() const;
  bool bannerOffersPurchase() const;
  QString switchError() const { return _switchError; }
  ListState listState() const;
  QVariantList keys() const;
  bool addExpanded() const { return _addExpanded; }
  QString code() const { return _code; }

  // The sheet is on screen: a fresh redeem flow and a fresh key list.
  Q_INVOKABLE void opened();
  // Moves to the key with this id from the list; the current key just closes the sheet.
  Q_INVOKABLE void choose(const QString& keyId);
  Q_INVOKABLE void setAddExpanded(bool expanded);
  Q_INVOKABLE void edit(const QString& text);
  // Redeems the typed code and moves to its key.
  Q_INVOKABLE void add();
  Q_INVOKABLE void buyThroughTelegram();
  // The user wants the sheet closed; refused while busy.
  Q_INVOKABLE void dismiss();

 Q_SIGNALS:
  void changed();
  void codeChanged();

 private:
  LinkedKeysController& _linkedKeys();
  // The keys the sheet offers: switchable ones and the current one, in the server's order.
  std::vector<MeKey> _offeredKeys() const;
  // Moves to the key with this id; with its list entry the sheet marks it as the one switched to.
  QCoro::Task<void> _switch(QString keyId, std::optional<MeKey> key);
  QCoro::Task<void> _redeemNewCode(QString text);

  Services _services;
  LinkedKeysController* _list = nullptr;
  bool _switching = false;
  QString _switchingKey;
  QString _switchError;
  bool _addExpanded = false;
  QString _code;
};

}  // namespace qor::client
