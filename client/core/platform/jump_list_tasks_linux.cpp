#include "core/platform/jump_list_tasks.h"

namespace qor::client {

// The launcher file (packaging/qor-client.desktop) declares the actions; the desktop reads them there.
std::expected<void, QString> JumpListTasks::publish(const QString& /*program*/) { return {}; }

}  // namespace qor::client
