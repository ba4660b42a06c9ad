#pragma once

#include <QUrl>

#include "core/api/http_request.h"

namespace qor::client {

// The full address of a request against an origin, query included.
QUrl requestUrl(const QUrl& origin, const HttpRequest& request);

}  // namespace qor::client
