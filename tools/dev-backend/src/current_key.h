#pragma once

#include <httplib.h>

#include <optional>

#include "account_directory.h"
#include "bearer_auth.h"

namespace qor::dev_backend {

enum class KeyUse {
  show,   // reading the key itself: an expired key is still shown, with its status
  serve,  // provisioning and profiles: only an active key is served
};

// The caller's current key, or none after answering why it cannot be used: 403
// "no_current_access_key" for an account without one, 410 with "reason" "revoked" or
// "expired", 403 "key_inactive" for other statuses.
std::optional<AccessKey> current_key_or_answer(const Caller& caller, const AccountDirectory& directory, KeyUse use,
                                               httplib::Response& res);

}  // namespace qor::dev_backend
