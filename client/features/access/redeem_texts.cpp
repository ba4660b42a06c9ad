/*
 * Decides where the sheets show each redeem failure. Server, rate-limit, gone and already-bound
 * kinds get a banner. Not-found, format and timeout get a text under the code field instead, so
 * each listed kind has exactly one of the two.
 */
#include "features/access/redeem_texts.h"

namespace qor::client {

namespace {

// Said when the server asks to slow down without saying for how long.
constexpr int kDefaultRetryAfterSeconds = 60;

}  // namespace

std::optional<RedeemBanner> redeemBannerFor(const RedeemError& error) {
  switch (error.kind) {
    case RedeemErrorKind::server:
      return RedeemBanner{QStringLiteral("Сервис временно недоступен. Попробуйте позже.")};
    case RedeemErrorKind::rateLimited:
      // The server's retry-after seconds fill the placeholder; when the server gives none, 60 is
      // shown.
      return RedeemBanner{QStringLiteral("Слишком много попыток. Попробуйте через %1 сек.")
                              .arg(error.retryAfterSeconds.value_or(kDefaultRetryAfterSeconds))};
    case RedeemErrorKind::gone:
      // Any gone reason other than revoked is worded as expiry. Both gone banners and the
      // already-bound banner offer a purchase.
      return RedeemBanner{error.goneReason == RedeemGoneReason::revoked
                              ? QStringLiteral("Этот ключ был отозван. Купите новый, чтобы продолжить.")
                              : QStringLiteral("Этот ключ истёк. Купите новый, чтобы продолжить."),
                          true};
    case RedeemErrorKind::alreadyBound:
      return RedeemBanner{QStringLiteral("Этот ключ уже активирован на другом устройстве. Купите новый."), true};
    // These kinds get no banner here; redeemFieldErrorFor gives them a field text instead.
    case RedeemErrorKind::notFound:
    case RedeemErrorKind::format:
    case RedeemErrorKind::timeout:
      break;
  }
  return std::nullopt;
}

// Idle, loading and every other phase that is not a failure have no banner.
std::optional<RedeemBanner> redeemBannerOf(const RedeemPhase& phase) {
  const auto* failure = std::get_if<RedeemFailure>(&phase);
  return failure ? redeemBannerFor(failure->error) : std::nullopt;
}

std::optional<QString> redeemFieldErrorFor(const RedeemError& error) {
  switch (error.kind) {
    case RedeemErrorKind::notFound:
      return QStringLiteral("Ключ не распознан. Проверьте формат XXXX-XXXX-XXXX.");
    case RedeemErrorKind::format:
      return QStringLiteral("Формат XXXX-XXXX-XXXX.");
    case RedeemErrorKind::timeout:
      return QStringLiteral("Соединение медленное. Попробуйте ещё раз.");
    case RedeemErrorKind::server:
    case RedeemErrorKind::rateLimited:
    case RedeemErrorKind::gone:
    case RedeemErrorKind::alreadyBound:
      break;
  }
  return std::nullopt;
}

}  // namespace qor::client
