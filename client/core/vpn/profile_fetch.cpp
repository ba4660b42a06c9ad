/*
 * Fetches the device profile and turns every outcome into either a profile or a VpnError to show.
 * A 403 whose reason is no_active_credential or no_assignment goes through _recover. _recover runs
 * the activation and, when that answers true, fetches once more. Every other outcome goes straight
 * to _settle, which logs it and maps a backend failure through errorFor. Each await is followed by
 * a lifetime check, so a fetch that outlives its object returns the generic profile error without
 * touching members.
 */
#include "core/vpn/profile_fetch.h"

#include "core/access/activate_for_current_key.h"
#include "core/vpn/vpn_log_tags.h"
#include "core/vpn/vpn_texts.h"

namespace qor::client {
namespace {

// The error returned when the object died during an await.
VpnError closed() { return VpnError{vpn_texts::kProfileFailed, true}; }

}  // namespace

VpnError ProfileFetch::errorFor(const MeApiError& error) {
  switch (error.kind) {
    case MeApiErrorKind::badRequest: return VpnError{vpn_texts::kBadRequest, true};
    case MeApiErrorKind::forbidden: return VpnError{vpn_texts::kForbidden, true};
    case MeApiErrorKind::network: return VpnError{vpn_texts::kNoConnection, true};
    case MeApiErrorKind::server: return VpnError{vpn_texts::kProfileFailed, true};
    case MeApiErrorKind::serviceUnavailable: return VpnError{vpn_texts::kServerBusy, true};
    case MeApiErrorKind::gone: return VpnError{vpn_texts::kKeyGone, true};
    case MeApiErrorKind::unauthorized: return VpnError{vpn_texts::kSessionExpired, true};
  }
  // Reached only for a kind value outside the listed cases, since each listed case returns.
  return VpnError{vpn_texts::kProfileFailed, true};
}

QCoro::Task<std::expected<DeviceProfile, VpnError>> ProfileFetch::run() {
  const auto alive = _lifetime.watch();
  auto profile = co_await _meApi.getProfile();
  if (!alive) co_return std::unexpected(closed());
  if (!profile) {
    const MeApiError* error = asMeApiError(profile.error());
    if (error && error->kind == MeApiErrorKind::forbidden &&
        (error->reason == u"no_active_credential" || error->reason == u"no_assignment")) {
      // Recovery runs at most once per fetch: _recover settles its second fetch directly, so a
      // second 403 is mapped to an error, not retried.
      co_return co_await _recover(error->reason);
    }
  }
  co_return _settle(std::move(profile), QStringLiteral("profile fetched"), QStringLiteral("getProfile"));
}

QCoro::Task<std::expected<DeviceProfile, VpnError>> ProfileFetch::_recover(QString reason) {
  const auto alive = _lifetime.watch();
  _log.warn(kVpnLogTag, QStringLiteral("getProfile 403 %1; attempting activate+retry").arg(reason));
  const auto activated = co_await activateForCurrentKey(_meApi, _readiness);
  if (!alive) co_return std::unexpected(closed());
  if (!activated) {
    _log.error(kVpnLogTag, QStringLiteral("activate failed: ") + activated.error().message);
    co_return std::unexpected(VpnError{vpn_texts::kProfileFailed, true});
  }
  // Activation answered without an error but with false; no second fetch is made, and the
  // preparing-gateway text is returned.
  if (!*activated) co_return std::unexpected(VpnError{vpn_texts::kPreparingGateway, true});

  auto profile = co_await _meApi.getProfile();
  if (!alive) co_return std::unexpected(closed());
  co_return _settle(std::move(profile), QStringLiteral("profile fetched after recovery"),
                    QStringLiteral("getProfile after recovery"));
}

std::expected<DeviceProfile, VpnError> ProfileFetch::_settle(MeResult<DeviceProfile> fetched, const QString& fetchedLine,
                                                             const QString& step) {
  if (fetched) {
    _log.info(kVpnLogTag, fetchedLine);
    return std::move(*fetched);
  }
  if (const MeApiError* error = asMeApiError(fetched.error())) {
    _log.error(kVpnLogTag, step + QStringLiteral(" failed: ") + error->name());
    return std::unexpected(errorFor(*error));
  }
  // An answer of the wrong shape is no backend failure kind; the user is told the profile could not be had.
  _log.error(kVpnLogTag, step + QStringLiteral(" failed: ") + describe(fetched.error()));
  return std::unexpected(VpnError{vpn_texts::kProfileFailed, true});
}

}  // namespace qor::client
