#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include "ipc/dispatcher.h"
#include "ipc/shared_objects.h"

namespace qor::agent::ipc {

// Every method an authenticated client may call, bound to the shared objects it works on.
std::shared_ptr<const Dispatcher> make_method_table(const SharedObjects& shared);

// The line count of a "logs" request: params.tail when it is a non-negative integer, else 200.
std::size_t requested_log_tail(const Params& params);

}  // namespace qor::agent::ipc
