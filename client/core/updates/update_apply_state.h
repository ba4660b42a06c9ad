#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <variant>

namespace qor::client {

// Nothing in progress.
struct UpdateApplyIdle {
  bool operator==(const UpdateApplyIdle&) const = default;
};
// "update.apply" is on its way to the agent.
struct UpdateApplyStarting {
  bool operator==(const UpdateApplyStarting&) const = default;
};
// The agent accepted and works on it; the counts are 0 while it reports none.
struct UpdateApplyDownloading {
  std::int64_t downloadedBytes = 0;
  std::int64_t totalBytes = 0;
  bool operator==(const UpdateApplyDownloading&) const = default;
};
// The agent is installing: the updater is about to stop and relaunch everything.
struct UpdateApplyRestarting {
  bool operator==(const UpdateApplyRestarting&) const = default;
};
// The agent cannot install it: the download page is opened in the browser instead.
struct UpdateApplyFallback {
  QString url;
  QString message;
  bool operator==(const UpdateApplyFallback&) const = default;
};
// The installation failed; the download page, when one is known, is offered.
struct UpdateApplyError {
  QString message;
  std::optional<QString> url;
  bool operator==(const UpdateApplyError&) const = default;
};

using UpdateApplyState = std::variant<UpdateApplyIdle, UpdateApplyStarting, UpdateApplyDownloading,
                                      UpdateApplyRestarting, UpdateApplyFallback, UpdateApplyError>;

// Starting, downloading or restarting: the update controls are disabled meanwhile.
inline bool isUpdateInstalling(const UpdateApplyState& state) {
  return std::holds_alternative<UpdateApplyStarting>(state) || std::holds_alternative<UpdateApplyDownloading>(state) ||
         std::holds_alternative<UpdateApplyRestarting>(state);
}

}  // namespace qor::client
