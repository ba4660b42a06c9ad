/*
 * Adapts Qt strings to the shared is_newer_version comparison by converting both to std::string.
 */
#include "core/updates/version_order.h"

#include "qor/version_order.h"

namespace qor::client {

bool isNewerVersion(const QString& a, const QString& b) { return is_newer_version(a.toStdString(), b.toStdString()); }

}  // namespace qor::client
