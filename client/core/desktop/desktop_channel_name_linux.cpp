#include "core/desktop/desktop_channel_name.h"

#include "qor/platform/private_folder.h"

namespace qor::client {

// A socket in a folder only this user can enter: nobody else can reach it or take its name.
std::optional<QString> desktopChannelName() {
  const auto folder = platform::user_private_folder("qor-client");
  if (!platform::ensure_private_folder(folder)) return std::nullopt;
  return QString::fromStdString((folder / "desktop.sock").string());
}

}  // namespace qor::client
