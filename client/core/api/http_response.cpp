/*
 * Reads the headers and body of a received answer; json() parses without exceptions, so a
 * malformed body gives none rather than throwing.
 */
#include "core/api/http_response.h"

namespace qor::client {

// When a header repeats, the first match wins.
std::optional<QString> HttpResponse::header(QByteArrayView name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return QString::fromUtf8(value);
  }
  return std::nullopt;
}

std::optional<nlohmann::json> HttpResponse::json() const {
  if (body.isEmpty()) return std::nullopt;
  auto parsed = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return std::nullopt;
  return parsed;
}

QString HttpResponse::printedBody() const {
  if (const auto parsed = json()) return QString::fromStdString(parsed->dump());
  return QString::fromUtf8(body);
}

}  // namespace qor::client
