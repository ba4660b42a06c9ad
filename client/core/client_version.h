#pragma once

#include <QString>

#include "qor_client_build_config.h"

namespace qor::client {

// The desktop client's own version (the sidebar shows it; update discovery compares with it).
inline QString clientVersion() { return QStringLiteral(QOR_CLIENT_VERSION); }

}  // namespace qor::client
