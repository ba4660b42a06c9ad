#pragma once

#include <QDateTime>
#include <QStringView>
#include <optional>

namespace qor::client {

// Parses an HTTP/1.1 date in any of its three forms (IMF-fixdate, RFC 850, asctime) as UTC.
std::optional<QDateTime> parseHttpDate(QStringView text);

}  // namespace qor::client
