#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

namespace qor::client {

struct HttpResponse {
  int status = 0;
  QList<QPair<QByteArray, QByteArray>> headers{};
  QByteArray body{};

  // Case-insensitive header lookup; none when absent.
  std::optional<QString> header(QByteArrayView name) const;
  // The body decoded as JSON; none for an empty or non-JSON body.
  std::optional<nlohmann::json> json() const;
  // The body as the diagnostic log prints it: compact JSON when it decodes, else the text.
  QString printedBody() const;
};

}  // namespace qor::client
