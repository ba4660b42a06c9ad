#pragma once

#include <QCoroTask>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

#include "core/vpn/log_ring_buffer.h"
#include "core/vpn/output_line_buffer.h"

namespace qor::client {

// One run of the directly launched sing-box: the process, its output and its end. Standard output
// goes to the ring as "[out] " lines at once; error lines are collected, and go to the ring as
// "[err] " lines once asked. Both streams are read as they come, so the child never blocks on a
// full pipe.
class SingboxRun : public QObject {
  Q_OBJECT

 public:
  struct Spawn {
    QString program;
    QStringList arguments;
    QString workingDirectory;
  };

  // A run not yet started. Deleted on the event loop when the last holder lets go, so it may be
  // dropped from inside its own signal.
  static std::shared_ptr<SingboxRun> create(std::shared_ptr<LogRingBuffer> ring);
  // How long a start may take before it counts as failed.
  static constexpr std::chrono::seconds kStartLimit{30};

  // Starts the process; false when it could not start (startError() says why).
  QCoro::Task<bool> start(Spawn spawn);
  QString startError() const { return _process.errorString(); }
  // Kills a process still running (the launcher stops it properly before).
  ~SingboxRun() override;

  // The exit code once ended: the code, or minus the signal number for a crash.
  std::optional<int> exitCode() const { return _exitCode; }
  // True when the process ended within `limit`.
  QCoro::Task<bool> waitForExit(std::chrono::milliseconds limit);

  // Everything written to standard error so far, each line followed by a line break.
  QString collectedErrors();
  void sendErrorsToRing() { _errorsToRing = true; }

  void requestTermination();
  void kill();
  // For shutdown, where nothing can be awaited: terminate, wait up to `limit`, then kill.
  void stopBlocking(std::chrono::milliseconds limit);

 Q_SIGNALS:
  void exited(int code);
  // The start has ended: the process runs, or it failed to start (for start() itself).
  void startSettled();

 private:
  explicit SingboxRun(std::shared_ptr<LogRingBuffer> ring);
  void _readOutput();
  void _readErrors();
  void _addErrorLine(const QString& line);
  void _onFinished(int code, QProcess::ExitStatus status);

  QProcess _process;
  std::shared_ptr<LogRingBuffer> _ring;
  OutputLineBuffer _out;
  OutputLineBuffer _err;
  QString _errors;
  bool _errorsToRing = false;
  std::optional<int> _exitCode;
};

}  // namespace qor::client
