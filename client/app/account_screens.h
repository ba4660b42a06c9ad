#pragma once

#include <QVariantMap>
#include <functional>
#include <memory>

#include "app/providers/provider_container.h"
#include "core/messages/message_host.h"
#include "core/navigation/navigator.h"
#include "features/access/access_sheets.h"
#include "features/access/enter_key_view_model.h"
#include "features/access/key_switch.h"
#include "features/access/switch_key_view_model.h"
#include "features/access/tg_login_view_model.h"
#include "features/profile/account_summary_view_model.h"
#include "features/profile/linked_keys_view_model.h"
#include "features/profile/profile_page_view_model.h"
#include "features/profile/sessions_view_model.h"

namespace qor::client {

// The view models of the account screens (the three sign-in sheets and the profile page), built
// over the app-wide holders. The account page's holders are only created when a screen first
// needs them, so nothing is read from the server before that.
class AccountScreens {
 public:
  struct Services {
    ProviderContainer& providers;
    AccessSheets& sheets;
    Navigator& navigator;
    MessageHost& messages;
    // Ends the application without signing out.
    std::function<void()> quit;
  };

  explicit AccountScreens(Services services);
  ~AccountScreens();

  // The scene's initial properties that hand these view models to the window.
  QVariantMap sceneProperties() const;

  EnterKeyViewModel* enterKey() const { return _enterKey.get(); }
  TgLoginViewModel* tgLogin() const { return _tgLogin.get(); }
  SwitchKeyViewModel* switchKey() const { return _switchKey.get(); }
  ProfilePageViewModel* profile() const { return _profile.get(); }
  AccountSummaryViewModel* summary() const { return _summary.get(); }
  SessionsViewModel* sessions() const { return _sessions.get(); }
  LinkedKeysViewModel* linkedKeys() const { return _linkedKeys.get(); }

 private:
  std::unique_ptr<KeySwitch> _keySwitch;
  std::unique_ptr<EnterKeyViewModel> _enterKey;
  std::unique_ptr<TgLoginViewModel> _tgLogin;
  std::unique_ptr<SwitchKeyViewModel> _switchKey;
  std::unique_ptr<ProfilePageViewModel> _profile;
  std::unique_ptr<AccountSummaryViewModel> _summary;
  std::unique_ptr<SessionsViewModel> _sessions;
  std::unique_ptr<LinkedKeysViewModel> _linkedKeys;
};

}  // namespace qor::client
