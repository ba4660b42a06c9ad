#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "key_draft.h"
#include "qor/error.h"
#include "records.h"

namespace qor::dev_backend {

enum class RedeemRefusal { not_found, already_bound, expired, revoked };

enum class SwitchRefusal { not_found, bound_to_other_device, expired, revoked, inactive };

enum class TelegramRefusal { no_active_key };

// A key now bound to the device, and the account it belongs to.
struct KeyGrant {
  AccessKey key;
  Device device;
  std::string account_id;
};

struct TelegramGrant {
  Device device;
  std::optional<AccessKey> current_key;  // none: a Telegram account without a usable key
  std::string account_id;
  int usable_key_count = 0;
};

// Keys, devices, accounts and Telegram users. One lock guards them all, so a redeem or a
// switch checks and binds a key in one step.
class AccountDirectory {
 public:
  Result<AccessKey> add_key(const KeyDraft& draft, TimePoint now);
  Result<AccessKey> update_key(std::string_view id_or_code, const std::optional<std::string>& status,
                               const std::optional<TimePoint>& valid_until);
  void add_telegram_user(const TelegramUser& user);
  std::optional<TelegramUser> telegram_user(std::string_view id) const;

  // `account_hint` is the account already signed in on this device, so the keys a person types
  // on one machine gather in one account.
  std::expected<KeyGrant, RedeemRefusal> redeem(std::string_view code, std::string_view fingerprint,
                                                std::string_view platform,
                                                const std::optional<std::string>& account_hint, TimePoint now);
  std::expected<TelegramGrant, TelegramRefusal> claim_for_telegram(const TelegramUser& user,
                                                                   std::string_view fingerprint, TimePoint now);
  std::expected<AccessKey, SwitchRefusal> switch_key(std::string_view account_id, std::string_view device_id,
                                                     std::string_view key_id, TimePoint now);

  std::optional<AccessKey> key(std::string_view id) const;
  std::vector<AccessKey> keys_of_account(std::string_view account_id) const;
  std::vector<AccessKey> all_keys() const;
  std::optional<Device> device(std::string_view id) const;
  std::optional<Device> device_by_fingerprint(std::string_view fingerprint) const;
  std::optional<Account> account(std::string_view id) const;
  void touch_device(std::string_view id, TimePoint now);
  std::size_t device_count() const;

 private:
  AccessKey* find_key(std::string_view id_or_code);
  const AccessKey* find_key(std::string_view id_or_code) const;
  Device* find_device_by_fingerprint(std::string_view fingerprint);
  Device& device_for(std::string_view fingerprint, std::string_view platform, TimePoint now);
  const Device* find_device(std::string_view id) const;
  std::string telegram_account(std::string_view telegram_user_id);
  std::string new_account();
  void ensure_telegram_user(std::string_view id);

  mutable std::mutex mutex_;
  // Vectors keep insertion order, which is the order lists are answered in.
  std::vector<AccessKey> keys_;
  std::vector<Device> devices_;
  std::vector<Account> accounts_;
  std::vector<TelegramUser> telegram_users_;
};

}  // namespace qor::dev_backend
