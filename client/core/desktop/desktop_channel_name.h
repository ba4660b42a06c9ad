#pragma once

#include <QString>
#include <optional>

namespace qor::client {

// The name of this user's desktop channel (a QLocalServer name), private to the user's login
// session; none when no such name can be made here.
std::optional<QString> desktopChannelName();

}  // namespace qor::client
