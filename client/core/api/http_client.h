#pragma once

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QUrl>
#include <optional>
#include <vector>

#include "core/api/http_interceptor.h"
#include "core/api/http_limits.h"
#include "core/api/http_result.h"

namespace qor::client {

// JSON over HTTPS to one origin, with explicit time limits and a chain of hooks.
// Any status outside 2xx is a failure of kind badResponse.
class HttpClient {
 public:
  struct Options {
    QUrl origin;
    HttpLimits limits;
    // When set, only the certificates in this file are trusted (the dev backend's CA).
    QString caFile;
  };

  explicit HttpClient(Options options);

  // Hooks run in the order they were added; they must outlive the client.
  void addInterceptor(HttpInterceptor* interceptor) { _interceptors.push_back(interceptor); }

  QCoro::Task<HttpResult> send(HttpRequest request);

  const Options& options() const { return _options; }
  // The TLS settings of every exchange (the trusted CAs among them). Built on first use, so creating
  // a client stays cheap: the TLS library and the certificates load with the first exchange.
  const QSslConfiguration& tls() const;

 private:
  // Takes a reference: send() awaits it at once and keeps the request alive meanwhile.
  QCoro::Task<HttpResult> _exchange(const HttpRequest& request);
  QNetworkRequest _networkRequest(const HttpRequest& request) const;

  Options _options;
  mutable std::optional<QSslConfiguration> _tls;
  QNetworkAccessManager _network;
  std::vector<HttpInterceptor*> _interceptors;
};

}  // namespace qor::client
