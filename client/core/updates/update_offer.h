#pragma once

#include <QString>
#include <optional>

namespace qor::client {

// What the window offers about a newer release: the release while one is announced, and whether
// its installation is under way (starting, downloading or restarting). The update flow publishes
// it; the sidebar's update button shows it.
struct UpdateOffer {
  std::optional<QString> version{};
  bool installing = false;

  bool operator==(const UpdateOffer&) const = default;
};

}  // namespace qor::client
