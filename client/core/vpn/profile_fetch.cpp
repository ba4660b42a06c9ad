#include "core/vpn/profile_fetch.h"

#include "core/vpn/vpn_texts.h"
#include "features/access/activate_for_current_key.h"

namespace qor::client {
namespace {

const QString kTag = QStringLiteral("vpn");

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
  return VpnError{vpn_texts::kProfileFailed, true};
}

// An answer of the wrong shape is no backend failure kind; the user is told the profile could not be had.
VpnError ProfileFetch::_unexpected(const MeFailure& failure, const QString& step) {
  _log.error(kTag, step + QStringLiteral(" failed: ") + describe(failure));
  return VpnError{vpn_texts::kProfileFailed, true};
}

QCoro::Task<std::expected<DeviceProfile, VpnError>> ProfileFetch::run() {
  const auto alive = _lifetime.watch();
  auto profile = co_await _meApi.getProfile();
  if (!alive) co_return std::unexpected(closed());
  if (profile) {
    _log.info(kTag, QStringLiteral("profile fetched"));
    co_return std::move(*profile);
  }
  const MeApiError* error = asMeApiError(profile.error());
  if (!error) co_return std::unexpected(_unexpected(profile.error(), QStringLiteral("getProfile")));
  if (error->kind == MeApiErrorKind::forbidden &&
      (error->reason == u"no_active_credential" || error->reason == u"no_assignment")) {
    co_return co_await _recover(error->reason);
  }
  _log.error(kTag, QStringLiteral("getProfile failed: ") + error->name());
  co_return std::unexpected(errorFor(*error));
}

QCoro::Task<std::expected<DeviceProfile, VpnError>> ProfileFetch::_recover(QString reason) {
  const auto alive = _lifetime.watch();
  _log.warn(kTag, QStringLiteral("getProfile 403 %1; attempting activate+retry").arg(reason));
  const auto activated = co_await activateForCurrentKey(_meApi, _readiness);
  if (!alive) co_return std::unexpected(closed());
  if (!activated) {
    _log.error(kTag, QStringLiteral("activate failed: ") + activated.error().message);
    co_return std::unexpected(VpnError{vpn_texts::kProfileFailed, true});
  }
  if (!*activated) co_return std::unexpected(VpnError{vpn_texts::kPreparingGateway, true});

  auto profile = co_await _meApi.getProfile();
  if (!alive) co_return std::unexpected(closed());
  if (profile) {
    _log.info(kTag, QStringLiteral("profile fetched after recovery"));
    co_return std::move(*profile);
  }
  const MeApiError* error = asMeApiError(profile.error());
  if (!error) co_return std::unexpected(_unexpected(profile.error(), QStringLiteral("getProfile after recovery")));
  _log.error(kTag, QStringLiteral("getProfile after recovery failed: ") + error->name());
  co_return std::unexpected(errorFor(*error));
}

}  // namespace qor::client
