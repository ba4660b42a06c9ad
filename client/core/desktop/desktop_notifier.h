#pragma once

#include <QString>

namespace qor::client {

// The desktop's notification facility.
class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  // Prepares the facility; false when this desktop has none (nothing is shown then).
  virtual bool initialize() = 0;
  // Shows a notification; one with the same tag as an earlier one replaces it. Failures are
  // silent.
  virtual void show(const QString& tag, const QString& title, const QString& body) = 0;
};

}  // namespace qor::client
