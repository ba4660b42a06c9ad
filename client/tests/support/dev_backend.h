#pragma once

#include <QCoroTask>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/api/http_client.h"
#include "core/client_settings.h"

namespace qor::client::testing {

// The real development backend on a free loopback port with a private state folder, ended by its
// process id. Clients trust only its CA file.
class DevBackend {
 public:
  struct Options {
    nlohmann::json seed = nlohmann::json::object();
    QStringList arguments{};
  };

  // Null when the binary is not part of this build.
  static std::unique_ptr<DevBackend> start(const Options& options);
  ~DevBackend();

  ClientSettings settings() const;

  // An admin call; the answer's JSON body (or null).
  QCoro::Task<nlohmann::json> admin(QByteArray method, QString path, nlohmann::json body = nullptr);

  // Request lines ("METHOD path -> status") logged so far.
  QStringList requestLog();
  int countRequests(const QString& methodAndPath);

 private:
  DevBackend() = default;

  QTemporaryDir _folder;
  QProcess _process;
  QUrl _origin;
  QString _caFile;
  QString _output;
  std::unique_ptr<HttpClient> _adminHttp;
};

}  // namespace qor::client::testing
