#pragma once

#include <QCoroTask>
#include <expected>

#include "core/access/profile_ready_wait.h"
#include "core/api/me_api.h"
#include "core/diagnostics/network_log.h"
#include "core/state/lifetime.h"
#include "core/vpn/vpn_state.h"

namespace qor::client {

// Fetches the device's tunnel profile for a connect. A 403 that says the device has no credential
// or assignment yet runs the activation and fetches once more. Every failure comes back as the
// error to show.
class ProfileFetch {
 public:
  ProfileFetch(MeApi& meApi, ProfileReadyWait& readiness, NetworkLog& log)
      : _meApi(meApi), _readiness(readiness), _log(log) {}

  QCoro::Task<std::expected<DeviceProfile, VpnError>> run();

  // The error shown for a backend failure kind.
  static VpnError errorFor(const MeApiError& error);

 private:
  QCoro::Task<std::expected<DeviceProfile, VpnError>> _recover(QString reason);
  // The fetched profile (logging `fetchedLine`), or the error to show (logging what `step` met).
  std::expected<DeviceProfile, VpnError> _settle(MeResult<DeviceProfile> fetched, const QString& fetchedLine,
                                                 const QString& step);

  MeApi& _meApi;
  ProfileReadyWait& _readiness;
  NetworkLog& _log;
  Lifetime _lifetime;
};

}  // namespace qor::client
