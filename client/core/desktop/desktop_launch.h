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
  // Starts the program with its window hidden in the tray (as the login entry does).
  static constexpr QStringView kStartHiddenOption = u"--hidden";

  static bool startsHidden(const QStringList& arguments);
  // "--command NAME" (or "--command=NAME") asks for a command; anything else to be shown.
  static DesktopMessage messageFrom(const QStringList& arguments);

  // This start's channel: listening when this is the first program, not listening when the
  // channel is out of reach (the program then runs on its own); none when a running program took
  // the message and this start should end.
  static std::shared_ptr<DesktopCommandChannel> enter(const std::optional<QString>& channelName,
                                                      const DesktopMessage& message);

  // What the program does first with its command line, on this user's channel: none when the
  // running program took the request (the process then ends with exit code 0); otherwise the
  // channel this program serves, holding the command it was started with, if any, for its own
  // jump-list handler.
  static std::shared_ptr<DesktopCommandChannel> begin(const QStringList& arguments);
};

}  // namespace qor::client
