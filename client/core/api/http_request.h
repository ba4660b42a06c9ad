#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace qor::client {

class HttpCancellation;

// One request to the backend, relative to the client's origin.
struct HttpRequest {
  QByteArray method = "GET";
  QString path{};
  QList<QPair<QString, QString>> query{};
  std::map<QByteArray, QByteArray> headers{};
  // JSON text; none sends no body.
  std::optional<QByteArray> body{};
  // Overrides the client's receive limit for this request alone (long polls).
  std::optional<std::chrono::milliseconds> receiveLimit{};
  // Set on the repetition after a token refresh, so one request refreshes at most once.
  bool repeatedAfterRefresh = false;
  // When set, the sender may abort the exchange through it.
  std::shared_ptr<HttpCancellation> cancellation{};

  bool hasHeader(const QByteArray& name) const { return headers.contains(name); }
};

}  // namespace qor::client
