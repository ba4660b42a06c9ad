#pragma once

#include <QString>
#include <variant>

namespace qor::client {

// sing-box runs.
struct LaunchOk {};
// No sing-box executable in any of the places searched.
struct LaunchExecutableMissing {};
// A TUN start ended at once with an error that reads like missing rights.
struct LaunchNeedsAdmin {};
// The process could not be started, ended at once for another reason, or one already runs.
struct LaunchSpawnFailed {
  QString message;
};

// What a start of the legacy launcher comes to.
using LaunchResult = std::variant<LaunchOk, LaunchExecutableMissing, LaunchNeedsAdmin, LaunchSpawnFailed>;

}  // namespace qor::client
