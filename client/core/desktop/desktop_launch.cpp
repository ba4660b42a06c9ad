/*
 * Decides at start-up whether this process hands its request to a running program or becomes the
 * one serving the desktop channel, and then keeps its own command there for the jump-list handler.
 */
#include "core/desktop/desktop_launch.h"

#include "core/desktop/desktop_channel_name.h"
#include "core/desktop/desktop_command_sender.h"

namespace qor::client {

namespace {

const QString kCommandOption = QStringLiteral("--command");

}  // namespace

DesktopMessage DesktopLaunch::messageFrom(const QStringList& arguments) {
  // Index 0 is the program path and is skipped; the first --command found wins, and a trailing
  // --command with no value is ignored.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == kCommandOption && i + 1 < arguments.size()) return DesktopMessage::runCommand(arguments[i + 1]);
    // For "--command=disconnect", mid(10) skips the nine-character option and its '=' to give
    // "disconnect".
    if (argument.startsWith(kCommandOption + u'=')) return DesktopMessage::runCommand(argument.mid(kCommandOption.size() + 1));
  }
  return DesktopMessage::activate();
}

bool DesktopLaunch::startsHidden(const QStringList& arguments) {
  // Requiring an index above 0 ignores a match at index 0, the program path.
  return arguments.indexOf(kStartHiddenOption.toString()) > 0;
}

std::shared_ptr<DesktopCommandChannel> DesktopLaunch::enter(const std::optional<QString>& channelName,
                                                            const DesktopMessage& message) {
  auto channel = std::make_shared<DesktopCommandChannel>();
  // With no channel name the program runs alone, on a channel that never listens.
  if (!channelName) return channel;
  // Two attempts: another start may take the name between this one's try to hand over and its
  // try to serve.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (DesktopCommandSender::send(*channelName, message)) return nullptr;
    if (channel->listen(*channelName)) return channel;
  }
  // Neither try handed over nor served: a channel that does not listen is returned.
  return channel;
}

std::shared_ptr<DesktopCommandChannel> DesktopLaunch::begin(const QStringList& arguments) {
  const DesktopMessage message = messageFrom(arguments);
  auto channel = enter(desktopChannelName(), message);
  // The command waits on this program's channel until a command handler is set.
  if (channel && message.kind == DesktopMessage::Kind::command) channel->deliver(message.command);
  return channel;
}

}  // namespace qor::client
