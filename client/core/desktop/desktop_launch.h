#pragma once

#include <QStringList>
#include <memory>

#include "core/desktop/desktop_command_channel.h"
#include "core/desktop/desktop_message.h"

namespace qor::client {

// How a start of the program begins: when the program already runs for this user, the start
// hands over what it was asked (a jump-list command, or just to be shown) and ends; otherwise it
// becomes the program that serves the desktop channel.
class DesktopLaunch {
 public:
  // "--command NAME" (or "--command=NAME") asks for a command; anything else to be shown.
  static DesktopMessage messageFrom(const QStringList& arguments);

  // This start's channel: listening when this is the first program, not listening when the
  // channel is out of reach (the program then runs on its own); none when a running program took
  // the message and this start should end.
  static std::shared_ptr<DesktopCommandChannel> enter(const std::optional<QString>& channelName,
                                                      const DesktopMessage& message);
};

}  // namespace qor::client
