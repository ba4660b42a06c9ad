#pragma once

#include <expected>

#include "core/api/http_failure.h"
#include "core/api/http_response.h"

namespace qor::client {

using HttpResult = std::expected<HttpResponse, HttpFailure>;

}  // namespace qor::client
