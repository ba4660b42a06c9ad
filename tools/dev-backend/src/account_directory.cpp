/*
 * Keeps keys, devices, accounts and Telegram users in memory in vectors. Every public method takes
 * mutex_, and the private helpers run under that lock. Keys are found by id or code in a single
 * search. Devices are created on the first sight of a fingerprint, and a Telegram user's account
 * id is derived from the user id. A Device& from device_for stays valid only until devices_ grows.
 */
#include "account_directory.h"

#include <algorithm>

#include "access_code.h"
#include "random_text.h"

namespace qor::dev_backend {

namespace {

// These link kinds are set only when a key has none yet: manual_add on its first redeem,
// auto_purchase when it is added with a buyer.
constexpr std::string_view kManualAdd = "manual_add";
constexpr std::string_view kAutoPurchase = "auto_purchase";

// A key is usable when its effective status is "active" and it is either unbound or bound to this
// device.
bool usable_on(const AccessKey& key, std::string_view device_id, TimePoint now) {
  return key.effective_status(now) == "active" && (!key.bound_device_id || *key.bound_device_id == device_id);
}

}  // namespace

// With no code, or an empty one, new codes are generated until one is unused. A given code that is
// taken fails. Because find_key matches both ids and codes, a code equal to another key's id
// counts as taken, and the same holds for ids at the id check.
Result<AccessKey> AccountDirectory::add_key(const KeyDraft& draft, TimePoint now) {
  std::scoped_lock lock(mutex_);
  std::string code = draft.code.value_or("");
  if (code.empty()) {
    do {
      code = generate_access_code();
    } while (find_key(code) != nullptr);
  } else if (find_key(code) != nullptr) {
    return fail("a key with code " + code + " exists already");
  }
  // The default id is "key_" plus random_hex(6). A clash fails instead of drawing again.
  std::string id = draft.id.value_or("key_" + random_hex(6));
  if (find_key(id) != nullptr) return fail("a key with id " + id + " exists already");

  AccessKey key{.id = std::move(id),
                .code = std::move(code),
                .plan = draft.plan,
                .status = draft.status,
                .valid_until = draft.valid_until,
                .bound_device_id = std::nullopt,
                .purchased_by_telegram_id = draft.buyer_telegram_id,
                .account_id = std::nullopt,
                .link_kind = draft.link_kind.value_or(""),
                .linked_at = now,
                .activator = draft.activator};
  // The bound device is found or created by fingerprint. Its name and last_seen_at are overwritten
  // even when the device already existed.
  if (draft.bound_device) {
    Device& device = device_for(draft.bound_device->fingerprint, draft.bound_device->platform, now);
    device.name = draft.bound_device->name;
    device.last_seen_at = draft.bound_device->last_seen_at;
    key.bound_device_id = device.id;
  }
  // A buyer id finds or creates the account "acc_tg_<id>", and link_kind becomes auto_purchase
  // unless the draft named one.
  if (draft.buyer_telegram_id) {
    key.account_id = telegram_account(*draft.buyer_telegram_id);
    if (key.link_kind.empty()) key.link_kind = kAutoPurchase;
  }
  keys_.push_back(key);
  return key;
}

Result<AccessKey> AccountDirectory::update_key(std::string_view id_or_code, const std::optional<std::string>& status,
                                               const std::optional<TimePoint>& valid_until) {
  std::scoped_lock lock(mutex_);
  AccessKey* key = find_key(id_or_code);
  if (key == nullptr) return fail("no key " + std::string(id_or_code));
  if (status) key->status = *status;
  if (valid_until) key->valid_until = *valid_until;
  return *key;
}

void AccountDirectory::add_telegram_user(const TelegramUser& user) {
  std::scoped_lock lock(mutex_);
  // A second user with the same id replaces the whole stored record.
  const auto it = std::ranges::find(telegram_users_, user.id, &TelegramUser::id);
  if (it == telegram_users_.end()) {
    telegram_users_.push_back(user);
  } else {
    *it = user;
  }
}

std::optional<TelegramUser> AccountDirectory::telegram_user(std::string_view id) const {
  std::scoped_lock lock(mutex_);
  const auto it = std::ranges::find(telegram_users_, id, &TelegramUser::id);
  if (it == telegram_users_.end()) return std::nullopt;
  return *it;
}

std::expected<KeyGrant, RedeemRefusal> AccountDirectory::redeem(std::string_view code, std::string_view fingerprint,
                                                                std::string_view platform,
                                                                const std::optional<std::string>& account_hint,
                                                                TimePoint now) {
  std::scoped_lock lock(mutex_);
  AccessKey* key = find_key(code);
  // find_key also matches ids, so the match must be on the code. A key id sent as a code is
  // therefore not_found.
  if (key == nullptr || key->code != code) return std::unexpected(RedeemRefusal::not_found);
  const std::string status = key->effective_status(now);
  if (status == "revoked") return std::unexpected(RedeemRefusal::revoked);
  if (status == "expired") return std::unexpected(RedeemRefusal::expired);
  // A key bound to a device with another fingerprint is refused. The same fingerprint may redeem
  // again, and a key whose bound device is not on record gets rebound.
  if (key->bound_device_id) {
    const Device* holder = find_device(*key->bound_device_id);
    if (holder != nullptr && holder->fingerprint != fingerprint) {
      return std::unexpected(RedeemRefusal::already_bound);
    }
  }
  Device& device = device_for(fingerprint, platform, now);
  key->bound_device_id = device.id;
  // The account is assigned only once, from the hint or as a fresh "acc_" account. Later redeems
  // keep both it and linked_at.
  if (!key->account_id) {
    key->account_id = account_hint ? *account_hint : new_account();
    if (key->link_kind.empty()) key->link_kind = kManualAdd;
    key->linked_at = now;
  }
  return KeyGrant{*key, device, *key->account_id};
}

std::expected<TelegramGrant, TelegramRefusal> AccountDirectory::claim_for_telegram(const TelegramUser& user,
                                                                                   std::string_view fingerprint,
                                                                                   TimePoint now) {
  std::scoped_lock lock(mutex_);
  // The "windows" platform is used only if this fingerprint is new.
  const std::string account_id = telegram_account(user.id);
  Device& device = device_for(fingerprint, "windows", now);

  AccessKey* chosen = nullptr;
  int usable = 0;
  // Counts every usable key of the account. usable_on passes only free keys or keys bound to this
  // device, so a bound key is held here. For example, free A followed by held B picks B, with
  // usable equal to 2.
  for (AccessKey& key : keys_) {
    if (key.account_id != account_id || !usable_on(key, device.id, now)) continue;
    ++usable;
    // A key this device holds already wins over a free one.
    const bool held_here = key.bound_device_id.has_value();
    if (chosen == nullptr || (held_here && !chosen->bound_device_id)) chosen = &key;
  }
  // With no usable key, the claim is refused only if the user demands a key. Otherwise the grant
  // carries no current_key.
  if (chosen == nullptr && user.refuse_without_key) return std::unexpected(TelegramRefusal::no_active_key);

  TelegramGrant grant{device, std::nullopt, account_id, usable};
  if (chosen != nullptr) {
    // A chosen free key becomes bound to this device.
    chosen->bound_device_id = device.id;
    grant.current_key = *chosen;
  }
  return grant;
}

std::expected<AccessKey, SwitchRefusal> AccountDirectory::switch_key(std::string_view account_id,
                                                                     std::string_view device_id,
                                                                     std::string_view key_id, TimePoint now) {
  std::scoped_lock lock(mutex_);
  AccessKey* key = find_key(key_id);
  // Compared against the id only, so a code never selects a key. Keys of other accounts are also
  // reported as not_found.
  if (key == nullptr || key->id != key_id || key->account_id != account_id) {
    return std::unexpected(SwitchRefusal::not_found);
  }
  const std::string status = key->effective_status(now);
  if (status == "revoked") return std::unexpected(SwitchRefusal::revoked);
  if (status == "expired") return std::unexpected(SwitchRefusal::expired);
  // Revoked and expired are checked first, so inactive covers every other status that is not
  // active.
  if (status != "active") return std::unexpected(SwitchRefusal::inactive);
  if (key->bound_device_id && *key->bound_device_id != device_id) {
    return std::unexpected(SwitchRefusal::bound_to_other_device);
  }
  key->bound_device_id = std::string(device_id);
  return *key;
}

std::optional<AccessKey> AccountDirectory::key(std::string_view id) const {
  std::scoped_lock lock(mutex_);
  const AccessKey* key = find_key(id);
  // Looks up by id only, so passing a code returns nullopt.
  if (key == nullptr || key->id != id) return std::nullopt;
  return *key;
}

std::vector<AccessKey> AccountDirectory::keys_of_account(std::string_view account_id) const {
  std::scoped_lock lock(mutex_);
  std::vector<AccessKey> keys;
  for (const AccessKey& key : keys_) {
    if (key.account_id == account_id) keys.push_back(key);
  }
  return keys;
}

std::vector<AccessKey> AccountDirectory::all_keys() const {
  std::scoped_lock lock(mutex_);
  return keys_;
}

std::optional<Device> AccountDirectory::device(std::string_view id) const {
  std::scoped_lock lock(mutex_);
  const Device* device = find_device(id);
  if (device == nullptr) return std::nullopt;
  return *device;
}

std::optional<Device> AccountDirectory::device_by_fingerprint(std::string_view fingerprint) const {
  std::scoped_lock lock(mutex_);
  const auto it = std::ranges::find(devices_, fingerprint, &Device::fingerprint);
  if (it == devices_.end()) return std::nullopt;
  return *it;
}

std::optional<Account> AccountDirectory::account(std::string_view id) const {
  std::scoped_lock lock(mutex_);
  const auto it = std::ranges::find(accounts_, id, &Account::id);
  if (it == accounts_.end()) return std::nullopt;
  return *it;
}

void AccountDirectory::touch_device(std::string_view id, TimePoint now) {
  std::scoped_lock lock(mutex_);
  const auto it = std::ranges::find(devices_, id, &Device::id);
  if (it != devices_.end()) it->last_seen_at = now;
}

std::size_t AccountDirectory::device_count() const {
  std::scoped_lock lock(mutex_);
  return devices_.size();
}

// A linear search in which the first key whose id or code matches wins.
AccessKey* AccountDirectory::find_key(std::string_view id_or_code) {
  const auto it = std::ranges::find_if(
      keys_, [&](const AccessKey& key) { return key.id == id_or_code || key.code == id_or_code; });
  return it == keys_.end() ? nullptr : &*it;
}

const AccessKey* AccountDirectory::find_key(std::string_view id_or_code) const {
  const auto it = std::ranges::find_if(
      keys_, [&](const AccessKey& key) { return key.id == id_or_code || key.code == id_or_code; });
  return it == keys_.end() ? nullptr : &*it;
}

Device* AccountDirectory::find_device_by_fingerprint(std::string_view fingerprint) {
  const auto it = std::ranges::find(devices_, fingerprint, &Device::fingerprint);
  return it == devices_.end() ? nullptr : &*it;
}

const Device* AccountDirectory::find_device(std::string_view id) const {
  const auto it = std::ranges::find(devices_, id, &Device::id);
  return it == devices_.end() ? nullptr : &*it;
}

// A known fingerprint returns its device unchanged and ignores platform. A new one gets the id
// "dev_" plus random_hex(6).
Device& AccountDirectory::device_for(std::string_view fingerprint, std::string_view platform, TimePoint now) {
  if (Device* known = find_device_by_fingerprint(fingerprint)) return *known;
  devices_.push_back(Device{.id = "dev_" + random_hex(6),
                            .fingerprint = std::string(fingerprint),
                            .platform = std::string(platform),
                            .name = "",
                            .created_at = now,
                            .last_seen_at = std::nullopt});
  return devices_.back();
}

// Idempotent: repeated calls with the same id add nothing and return the same account id.
std::string AccountDirectory::telegram_account(std::string_view telegram_user_id) {
  ensure_telegram_user(telegram_user_id);
  std::string id = "acc_tg_" + std::string(telegram_user_id);
  if (std::ranges::find(accounts_, id, &Account::id) == accounts_.end()) {
    accounts_.push_back(Account{id, std::string(telegram_user_id)});
  }
  return id;
}

std::string AccountDirectory::new_account() {
  accounts_.push_back(Account{"acc_" + random_hex(6), std::nullopt});
  return accounts_.back().id;
}

// Adds a placeholder user with empty fields and a false flag. An existing record is left as it is.
void AccountDirectory::ensure_telegram_user(std::string_view id) {
  if (std::ranges::find(telegram_users_, id, &TelegramUser::id) == telegram_users_.end()) {
    telegram_users_.push_back(TelegramUser{std::string(id), "", "", false});
  }
}

}  // namespace qor::dev_backend
