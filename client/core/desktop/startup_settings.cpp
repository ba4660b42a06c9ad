/*
 * Keeps the two start-up switches in step with the preferences store and, for launch-at-login,
 * with the desktop's login entry. hydrate loads both stored values once and rewrites an enabled
 * entry; the setters log failures instead of returning them, so callers only ever see the
 * observables' values.
 */
#include "core/desktop/startup_settings.h"

namespace qor::client {

namespace {
const QString kStartupLogTag = QStringLiteral("startup");
}  // namespace

StartupSettings::StartupSettings(Services services)
    : _services(std::move(services)), _store(_services.preferences) {}

void StartupSettings::hydrate() {
  _connectAtStart.set(_store.readConnectAtStart());
  _launchAtLogin.set(_store.readLaunchAtLogin());
  // With the setting off the login entry is not touched here, not even removed.
  if (!_launchAtLogin.value()) return;
  if (const auto written = _services.loginItem.enable(_services.program); !written) {
    _services.log.warn(kStartupLogTag, QStringLiteral("login entry not refreshed: ") + written.error());
  }
}

void StartupSettings::setConnectAtStart(bool enabled) {
  if (const auto stored = _store.writeConnectAtStart(enabled); !stored) {
    _services.log.warn(kStartupLogTag, QStringLiteral("connect-at-start not stored: ") + stored.error().message);
  }
  // The observable takes the requested value even when storing failed, so the switch shows it for
  // this run.
  _connectAtStart.set(enabled);
}

void StartupSettings::setLaunchAtLogin(bool enabled) {
  const auto applied = enabled ? _services.loginItem.enable(_services.program) : _services.loginItem.disable();
  if (!applied) {
    _services.log.warn(kStartupLogTag, QStringLiteral("login entry not changed: ") + applied.error());
    // Told again, so a switch that moved on its own goes back.
    _launchAtLogin.set(_launchAtLogin.value());
    return;
  }
  // Stored only once the entry has changed; a failed store still leaves both the entry and the
  // observable changed.
  if (const auto stored = _store.writeLaunchAtLogin(enabled); !stored) {
    _services.log.warn(kStartupLogTag, QStringLiteral("launch-at-login not stored: ") + stored.error().message);
  }
  _launchAtLogin.set(enabled);
}

}  // namespace qor::client
