/*
 * Drives one directly launched sing-box. start() locates the binary, patches the profile for the
 * chosen mode, writes it through SingboxConfigFile, spawns a SingboxRun and keeps it in _latest.
 * stop() terminates the run and kills it after the stop limit. isRunning() is derived from _latest
 * having no exit code yet, and _starting covers the gap while a spawn is awaited. A TUN start that
 * exits within its start window is classified by its error text.
 */
#include "core/vpn/singbox_launcher.h"

#include <array>

#include "core/vpn/profile_patch.h"
#include "qor/platform/current_executable.h"
#include "qor/platform/known_folders.h"
#include "qor/platform/private_folder.h"

namespace qor::client {
namespace {

// Words of sing-box's error output when it may not create the TUN interface.
constexpr std::array kRightsWords{"administrator",          "access is denied", "createfile", "wintun",
                                  "operation not permitted", "permission denied"};
constexpr qsizetype kShownErrorCharacters = 200;

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

SingboxLauncherOptions SingboxLauncherOptions::forThisProgram(std::string dohResolver) {
  return SingboxLauncherOptions{.executableFolder = platform::executable_folder(),
                                .runtimeFolder = platform::user_private_folder("qor-singbox"),
                                .dohResolver = std::move(dohResolver)};
}

SingboxLauncher::SingboxLauncher(SingboxLauncherOptions options)
    : _options(std::move(options)), _config(_options.runtimeFolder) {}

SingboxLauncher::~SingboxLauncher() {
  // A destructor cannot await, so a running process is stopped with the blocking variant.
  if (isRunning()) _latest->stopBlocking(_options.stopLimit);
}

std::optional<std::filesystem::path> SingboxLauncher::locateExecutable() const {
  const std::string name = platform::executable_file_name("sing-box");
  const std::filesystem::path& folder = _options.executableFolder;
  // Candidates are tried in order: data/singbox, singbox, then the program folder itself. The
  // first regular file wins, and a filesystem error only skips that candidate.
  for (const auto& candidate : {folder / "data" / "singbox" / name, folder / "singbox" / name, folder / name}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

QCoro::Task<LaunchResult> SingboxLauncher::start(nlohmann::ordered_json profile, SingboxMode mode) {
  // A second start while one runs or is still spawning is refused as a spawn failure, not queued.
  if (isRunning() || _starting) co_return LaunchSpawnFailed{QStringLiteral("already running")};
  const auto executable = locateExecutable();
  if (!executable) co_return LaunchExecutableMissing{};

  const auto prepared = mode == SingboxMode::tun ? profile_patch::forTun(profile, _options.dohResolver)
                                                 : profile_patch::forSystemProxy(profile);
  const auto configPath = _config.write(prepared);
  if (!configPath) co_return LaunchSpawnFailed{QStringLiteral("cannot spawn sing-box: ") + configPath.error()};

  const auto alive = _lifetime.watch();
  // Set only after the last early return, so a missing executable or an unwritable config leaves
  // it false.
  _starting = true;
  SingboxRun::Spawn spawn{.program = pathText(*executable),
                          .arguments = {QStringLiteral("run"), QStringLiteral("-c"), pathText(*configPath)},
                          .workingDirectory = pathText(configPath->parent_path())};
  const auto run = SingboxRun::create(_logRing);
  const bool started = co_await run->start(std::move(spawn));
  // The launcher may have been destroyed during the await; then no member is touched.
  if (!alive) co_return LaunchSpawnFailed{QStringLiteral("launcher closed")};
  _starting = false;
  if (!started) co_return LaunchSpawnFailed{run->startError()};
  // _latest is replaced only by a process that did start; after a failed spawn the previous run
  // stays.
  _latest = run;

  // In TUN mode, an exit within tunStartWindow (700 ms by default) counts as a failed start. Error
  // text containing any rights word, such as "access is denied", becomes LaunchNeedsAdmin.
  if (mode == SingboxMode::tun && co_await run->waitForExit(_options.tunStartWindow)) {
    const QString errors = run->collectedErrors();
    if (looksLikeAdminError(errors)) co_return LaunchNeedsAdmin{};
    co_return LaunchSpawnFailed{
        QStringLiteral("sing-box exited (code %1): %2").arg(*run->exitCode()).arg(truncated(errors))};
  }
  // From here on, new error lines are also mirrored to the log ring. In TUN mode, lines from the
  // start window stay only in collectedErrors.
  run->sendErrorsToRing();
  co_return LaunchOk{};
}

QCoro::Task<void> SingboxLauncher::stop() {
  if (!isRunning()) co_return;
  const std::shared_ptr<SingboxRun> run = _latest;
  run->requestTermination();
  // Termination comes first. A process still alive after stopLimit is killed, then waited for in
  // one-second steps with no upper bound.
  if (!co_await run->waitForExit(_options.stopLimit)) {
    run->kill();
    while (!co_await run->waitForExit(std::chrono::seconds(1))) {
    }
  }
}

bool SingboxLauncher::looksLikeAdminError(const QString& text) {
  const QString lower = text.toLower();
  // Case-insensitive substring match; any single word is enough.
  for (const char* word : kRightsWords) {
    if (lower.contains(QLatin1String(word))) return true;
  }
  return false;
}

QString SingboxLauncher::truncated(const QString& text) {
  // For example, 250 characters become the first 200 plus "…", 201 in all.
  if (text.size() <= kShownErrorCharacters) return text;
  return text.left(kShownErrorCharacters) + QStringLiteral("…");
}

}  // namespace qor::client
