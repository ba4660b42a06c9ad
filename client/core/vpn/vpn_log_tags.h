#pragma once

#include <QString>

namespace qor::client {

// The network log's tags of the tunnel's parts: "vpn" for the connection, "agent" for the talk
// with the agent.
inline const QString kVpnLogTag = QStringLiteral("vpn");
inline const QString kAgentLogTag = QStringLiteral("agent");

}  // namespace qor::client
