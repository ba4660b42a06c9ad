#pragma once

#include <memory>
#include <optional>

#include "app/providers/desktop_provider_overrides.h"
#include "app/providers/update_provider_overrides.h"
#include "app/providers/vpn_provider_overrides.h"
#include "core/access/access_binding.h"
#include "core/access/access_timing.h"
#include "core/client_settings.h"
#include "core/platform/clock.h"
#include "core/platform/machine_id_source.h"
#include "core/platform/url_opener.h"
#include "core/storage/persisted_session.h"
#include "core/storage/preferences_store.h"
#include "core/storage/secure_store.h"
#include "core/storage/session_store.h"

namespace qor::client {

// Values the start-up sequence or a test gives the container instead of its built-in factories.
struct ProviderOverrides {
  std::optional<ClientSettings> settings;
  std::optional<AccessTiming> timing;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<MachineIdSource> machineId;
  std::shared_ptr<SecureStore> secureStore;
  std::shared_ptr<PreferencesStore> preferencesStore;
  // The store that loaded the session at start-up.
  std::shared_ptr<SessionStore> sessionStore;
  std::optional<PersistedSession> restoredSession;
  std::optional<AccessBinding> accessBinding;
  std::shared_ptr<UrlOpener> urlOpener;
  VpnProviderOverrides vpn;
  UpdateProviderOverrides updates;
  DesktopProviderOverrides desktop;
};

}  // namespace qor::client
