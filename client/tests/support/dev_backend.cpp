/*
 * Launches the dev backend binary with a seed file and a private state folder, reads its origin
 * and CA file from standard output, and keeps an admin HTTP client that trusts that CA. settings()
 * points clients at that origin, and requestLog() collects the output lines that follow.
 */
#include "dev_backend.h"

#include <QFile>
#include <gtest/gtest.h>

namespace qor::client::testing {

std::unique_ptr<DevBackend> DevBackend::start(const Options& options) {
#ifndef QOR_DEV_BACKEND_EXE
  return nullptr;
#else
  // The constructor is private, so start() is the only way to obtain a backend.
  std::unique_ptr<DevBackend> backend(new DevBackend());
  const QString seedPath = backend->_folder.filePath(QStringLiteral("seed.json"));
  QFile seed(seedPath);
  if (!seed.open(QIODevice::WriteOnly)) return nullptr;
  seed.write(QByteArray::fromStdString(options.seed.dump()));
  seed.close();

  // Port 0 lets the backend pick a free port, which it reports on standard output.
  QStringList arguments = {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--state-dir"),
                           backend->_folder.filePath(QStringLiteral("state")), QStringLiteral("--seed"), seedPath};
  arguments += options.arguments;
  // Standard error is kept apart so it never mixes into the lines parsed below and can be reported
  // on failure.
  backend->_process.setProcessChannelMode(QProcess::SeparateChannels);
  backend->_process.start(QStringLiteral(QOR_DEV_BACKEND_EXE), arguments);
  if (!backend->_process.waitForStarted(5000)) {
    ADD_FAILURE() << "dev backend did not start";
    return nullptr;
  }
  // The first two lines name the origin and the CA file.
  while (backend->_origin.isEmpty() || backend->_caFile.isEmpty()) {
    // Waits for more output only when no whole line is buffered; 10 s without any output fails the
    // start.
    if (!backend->_process.canReadLine() && !backend->_process.waitForReadyRead(10000)) {
      ADD_FAILURE() << "dev backend gave no origin: " << backend->_process.readAllStandardError().toStdString();
      return nullptr;
    }
    while (backend->_process.canReadLine()) {
      const QString line = QString::fromUtf8(backend->_process.readLine()).trimmed();
      // mid(13) and mid(8) skip exactly the "listening on " and "ca-file " prefixes.
      if (line.startsWith(u"listening on ")) backend->_origin = QUrl(line.mid(13));
      if (line.startsWith(u"ca-file ")) backend->_caFile = line.mid(8);
    }
  }
  backend->_adminHttp = std::make_unique<HttpClient>(HttpClient::Options{backend->_origin, {}, backend->_caFile});
  return backend;
#endif
}

DevBackend::~DevBackend() {
  // Its kept-alive admin connection would hold the server's shutdown for the keep-alive time.
  _adminHttp.reset();
  // A backend that already exited needs no signal.
  if (_process.state() == QProcess::NotRunning) return;
  _process.terminate();  // SIGTERM to its own process id
  if (!_process.waitForFinished(5000)) {
    _process.kill();
    _process.waitForFinished(2000);
  }
}

ClientSettings DevBackend::settings() const {
  ClientSettings settings = ClientSettings::fromBuild();
  settings.backendOrigin = _origin;
  settings.backendCaFile = _caFile;
  return settings;
}

QCoro::Task<nlohmann::json> DevBackend::admin(QByteArray method, QString path, nlohmann::json body) {
  HttpRequest request{.method = method, .path = QStringLiteral("/__admin") + path};
  // A null body sends the request without one.
  if (!body.is_null()) request.body = QByteArray::fromStdString(body.dump());
  const auto answer = co_await _adminHttp->send(std::move(request));
  if (!answer) {
    // Reports the error response's body when there is one, otherwise the transport error text, and
    // then yields null JSON.
    ADD_FAILURE() << "admin call " << path.toStdString() << " failed: "
                  << (answer.error().response ? answer.error().response->body.toStdString()
                                              : answer.error().error.toStdString());
    co_return nlohmann::json();
  }
  co_return answer->json().value_or(nlohmann::json());
}

QStringList DevBackend::requestLog() {
  // Reading consumes the output, so it is added to _output to keep every line for later calls.
  _output += QString::fromUtf8(_process.readAllStandardOutput());
  return _output.split(u'\n', Qt::SkipEmptyParts);
}

int DevBackend::countRequests(const QString& methodAndPath) {
  int count = 0;
  for (const QString& line : requestLog()) {
    // Matches a whole "METHOD path" before " -> ", so "GET /faults" counts "GET /faults -> 200".
    if (line.startsWith(methodAndPath + QStringLiteral(" -> "))) ++count;
  }
  return count;
}

}  // namespace qor::client::testing
