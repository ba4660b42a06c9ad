#pragma once

#include <QString>
#include <expected>
#include <memory>

namespace qor::client {

// The app's entry among what the desktop starts when the user logs in. The entry starts the
// program hidden in the tray (DesktopLaunch::kStartHiddenOption).
class LoginItem {
 public:
  virtual ~LoginItem() = default;
  // Whether the entry is there.
  virtual bool isEnabled() const = 0;
  // Writes the entry for the program at `program` (replacing one for another path).
  virtual std::expected<void, QString> enable(const QString& program) = 0;
  // Removes the entry; nothing to do when there is none.
  virtual std::expected<void, QString> disable() = 0;
};

// This platform's entry (each platform's implementation file, which the build picks, defines it).
std::shared_ptr<LoginItem> makeSystemLoginItem();

}  // namespace qor::client
