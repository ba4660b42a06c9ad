#pragma once

#include <QCoroTask>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/state/lifetime.h"
#include "core/storage/vpn_setting_values.h"
#include "core/vpn/launch_result.h"
#include "core/vpn/log_ring_buffer.h"
#include "core/vpn/singbox_config_file.h"
#include "core/vpn/singbox_launcher_options.h"
#include "core/vpn/singbox_run.h"

namespace qor::client {

// Runs sing-box directly from the desktop app, without the agent (the legacy backend): finds it
// beside the app, writes the prepared profile, starts it, recognises a TUN start that lacks rights,
// keeps its recent output, and stops it. Holds at most one process.
class SingboxLauncher {
 public:
  static constexpr std::size_t kLogLines = 200;

  explicit SingboxLauncher(SingboxLauncherOptions options);
  // Stops a running sing-box (terminate, then kill after the stop limit).
  ~SingboxLauncher();
  SingboxLauncher(const SingboxLauncher&) = delete;
  SingboxLauncher& operator=(const SingboxLauncher&) = delete;

  std::optional<std::filesystem::path> locateExecutable() const;
  QCoro::Task<LaunchResult> start(nlohmann::ordered_json profile, SingboxMode mode);
  QCoro::Task<void> stop();

  bool isRunning() const { return _latest && !_latest->exitCode(); }
  // The process of the latest start, also after it ended: its exit code, or its `exited` signal.
  std::shared_ptr<SingboxRun> latestRun() const { return _latest; }
  const LogRingBuffer& logRing() const { return *_logRing; }

  static bool looksLikeAdminError(const QString& text);
  // Longer than 200 characters: the first 200 and "…".
  static QString truncated(const QString& text);

 private:
  SingboxLauncherOptions _options;
  SingboxConfigFile _config;
  std::shared_ptr<LogRingBuffer> _logRing = std::make_shared<LogRingBuffer>(kLogLines);
  std::shared_ptr<SingboxRun> _latest;
  // A start in progress counts as running for a second start.
  bool _starting = false;
  Lifetime _lifetime;
};

}  // namespace qor::client
