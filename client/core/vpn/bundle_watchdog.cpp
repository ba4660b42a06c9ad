/*
 * Runs one loop per start as a coroutine that repeats turns until stopped or restarted. A turn
 * first learns a baseline version if there is none; otherwise it long-polls the backend with that
 * baseline, and on a different version it runs the drift step. The drift step sets the cooling
 * flag, awaits the reconnect callback, adopts the new version only on success, and arms a timer
 * that clears cooling. While cooling, a turn only sleeps. The generation counter tells a leftover
 * loop or timer that it belongs to an earlier start.
 */
#include "core/vpn/bundle_watchdog.h"

#include <QTimer>

#include "core/state/sleep_for.h"
#include "core/vpn/vpn_log_tags.h"

namespace qor::client {
namespace {

// Example: a 40-character version is logged as its first 12 characters plus "...", 15 characters
// in all.
constexpr qsizetype kShownVersionCharacters = 12;

}  // namespace

QString BundleWatchdog::shortened(const std::optional<QString>& version) {
  if (!version || version->isEmpty()) return QStringLiteral("(none)");
  if (version->size() <= kShownVersionCharacters) return *version;
  return version->left(kShownVersionCharacters) + QStringLiteral("...");
}

void BundleWatchdog::start(std::optional<QString> baseline) {
  _log.info(kVpnLogTag, QStringLiteral("bundle watchdog: start baseline=") + shortened(baseline));
  _baseline = std::move(baseline);
  _cooling = false;
  _running = true;
  // Bumped before the loop starts, so a loop from an earlier start sees a changed generation at
  // its next check and ends.
  ++_generation;
  _loop(shared_from_this());
}

void BundleWatchdog::stop() {
  if (!_running) return;
  _log.info(kVpnLogTag, QStringLiteral("bundle watchdog: stop"));
  _running = false;
  _baseline.reset();
  _cooling = false;
  // A long poll nobody waits for would hold a connection for up to a minute.
  if (_poll) _poll->cancel();
}

QCoro::Task<void> BundleWatchdog::_loop(std::shared_ptr<BundleWatchdog> self) {
  const unsigned generation = self->_generation;
  while (self->_running && self->_generation == generation) co_await self->_turn();
}

QCoro::Task<void> BundleWatchdog::_turn() {
  if (_cooling) {
    co_await sleepFor(_timing.retryDelay);
    co_return;
  }
  if (!_baseline) {
    const auto ready = co_await _meApi.getProfileReady();
    // stop() may have run while the request was out; returning here keeps the baseline it cleared
    // from being set again.
    if (!_running) co_return;
    if (ready) {
      _baseline = ready->expectedBundleVersion;
      co_return;
    }
    _noteFailure(ready.error());
  } else {
    _poll = std::make_shared<HttpCancellation>();
    std::optional<QString> since = *_baseline;
    std::optional<int> waitSeconds = _timing.waitSeconds;
    const auto ready = co_await _meApi.getProfileReady(std::move(since), std::move(waitSeconds), _poll);
    _poll.reset();
    if (!_running) co_return;
    if (ready) {
      if (ready->expectedBundleVersion != *_baseline) co_await _drift(ready->expectedBundleVersion);
      co_return;
    }
    _noteFailure(ready.error());
  }
  co_await sleepFor(_timing.retryDelay);
}

QCoro::Task<void> BundleWatchdog::_drift(QString current) {
  _log.warn(kVpnLogTag, QStringLiteral("bundle watchdog: push drift (baseline=%1 -> current=%2)")
                            .arg(shortened(_baseline), shortened(current)));
  _cooling = true;
  _log.info(kVpnLogTag, QStringLiteral("bundle watchdog: triggering silent reconnect"));
  const auto reconnected = co_await _onDrift();
  if (reconnected) {
    _baseline = std::move(current);
  } else {
    _log.error(kVpnLogTag, QStringLiteral("bundle watchdog: reconnect failed: ") + reconnected.error());
  }
  _coolDownLater();
}

// Backend failures are expected now and then and only delay the next turn.
void BundleWatchdog::_noteFailure(const MeFailure& failure) {
  if (!asMeApiError(failure))
    _log.error(kVpnLogTag, QStringLiteral("bundle watchdog: unexpected: ") + describe(failure));
}

void BundleWatchdog::_coolDownLater() {
  // Holds only a weak pointer, so the timer never keeps the watchdog alive. It captures the
  // generation, so a timer armed before a restart leaves the new loop's cooling alone.
  QTimer::singleShot(_timing.cooldown, [weak = weak_from_this(), generation = _generation] {
    const auto self = weak.lock();
    if (self && self->_generation == generation) self->_cooling = false;
  });
}

}  // namespace qor::client
