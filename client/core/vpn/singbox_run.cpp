/*
 * Wraps one QProcess run of sing-box for the launcher. Standard output and error are drained on
 * every readyRead signal through line buffers. When the process finishes, both streams are drained
 * again, any partial last line is flushed, and the exit code is stored before exited is emitted.
 * start() and waitForExit() turn the started/errorOccurred and exited signals into awaitable
 * results with time limits.
 */
#include "core/vpn/singbox_run.h"

#include <QCoroSignal>

namespace qor::client {

SingboxRun::SingboxRun(std::shared_ptr<LogRingBuffer> ring) : _ring(std::move(ring)) {
  _process.setProcessChannelMode(QProcess::SeparateChannels);
  _process.setInputChannelMode(QProcess::ManagedInputChannel);
  QObject::connect(&_process, &QProcess::readyReadStandardOutput, this, &SingboxRun::_readOutput);
  QObject::connect(&_process, &QProcess::readyReadStandardError, this, &SingboxRun::_readErrors);
  QObject::connect(&_process, &QProcess::finished, this, &SingboxRun::_onFinished);
  // Either ends the start: the process runs, or it could not be started.
  QObject::connect(&_process, &QProcess::started, this, &SingboxRun::startSettled);
  QObject::connect(&_process, &QProcess::errorOccurred, this, &SingboxRun::startSettled);
}

SingboxRun::~SingboxRun() {
  if (_process.state() != QProcess::NotRunning) {
    // A process still alive at destruction is killed and given up to one second to end.
    _process.kill();
    _process.waitForFinished(1000);
  }
}

std::shared_ptr<SingboxRun> SingboxRun::create(std::shared_ptr<LogRingBuffer> ring) {
  return std::shared_ptr<SingboxRun>(new SingboxRun(std::move(ring)), [](SingboxRun* done) { done->deleteLater(); });
}

QCoro::Task<bool> SingboxRun::start(Spawn spawn) {
  _process.setWorkingDirectory(spawn.workingDirectory);
  _process.setProgram(spawn.program);
  _process.setArguments(spawn.arguments);
  // Opened read-only: nothing is ever written to the child.
  _process.start(QIODevice::ReadOnly);
  // Where starting a process completes at once (Windows), the process has started or failed by
  // now; elsewhere it reports on the event loop.
  if (_process.state() == QProcess::Starting) co_await qCoro(this, &SingboxRun::startSettled, kStartLimit);
  co_return _process.state() == QProcess::Running;
}

QCoro::Task<bool> SingboxRun::waitForExit(std::chrono::milliseconds limit) {
  // An exit already recorded returns at once, since exited will not be emitted again.
  if (_exitCode) co_return true;
  // The wait also ends at the limit; the result then depends only on whether _exitCode was set
  // meanwhile.
  co_await qCoro(this, &SingboxRun::exited, limit);
  co_return _exitCode.has_value();
}

QString SingboxRun::collectedErrors() {
  // Pending standard error is drained first, so text not yet announced by readyRead is included.
  _readErrors();
  return _errors;
}

void SingboxRun::requestTermination() {
  if (_process.state() != QProcess::NotRunning) _process.terminate();
}

void SingboxRun::kill() {
  if (_process.state() != QProcess::NotRunning) _process.kill();
}

void SingboxRun::stopBlocking(std::chrono::milliseconds limit) {
  if (_process.state() == QProcess::NotRunning) return;
  _process.terminate();
  if (_process.waitForFinished(static_cast<int>(limit.count()))) return;
  _process.kill();
  _process.waitForFinished(1000);
}

void SingboxRun::_readOutput() {
  // append yields only complete lines. A trailing partial line stays in _out until more data
  // arrives or finish() runs at exit.
  for (const QString& line : _out.append(_process.readAllStandardOutput())) _ring->add(QStringLiteral("[out] ") + line);
}

void SingboxRun::_readErrors() {
  for (const QString& line : _err.append(_process.readAllStandardError())) _addErrorLine(line);
}

void SingboxRun::_addErrorLine(const QString& line) {
  _errors += line + u'\n';
  if (_errorsToRing) _ring->add(QStringLiteral("[err] ") + line);
}

void SingboxRun::_onFinished(int code, QProcess::ExitStatus status) {
  // Remaining output is read before the exit code is stored, so a waiter woken by exited sees
  // every line.
  _readOutput();
  _readErrors();
  if (const auto last = _out.finish()) _ring->add(QStringLiteral("[out] ") + *last);
  if (const auto last = _err.finish()) _addErrorLine(*last);
  // A crash stores the negated code: code 11 with CrashExit becomes -11, and a normal exit stores
  // the code unchanged.
  _exitCode = status == QProcess::CrashExit ? -code : code;
  Q_EMIT exited(*_exitCode);
}

}  // namespace qor::client
