#pragma once

#include "json_http.h"
#include "qor/error.h"
#include "records.h"

namespace qor::dev_backend {

// {"id": "123" or 123, "username"?, "first_name"?, "refuse_without_key"?}
Result<TelegramUser> parse_telegram_user(const Json& object);

}  // namespace qor::dev_backend
