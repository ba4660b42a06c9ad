#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace qor::client {

// What a second start of the program tells the running one over the desktop channel: bring the
// window forward, or run a command (the jump list's "disconnect"). One JSON object per line.
struct DesktopMessage {
  enum class Kind { activate, command };

  Kind kind = Kind::activate;
  // The command's name (only for Kind::command).
  QString command{};

  static DesktopMessage activate() { return {}; }
  static DesktopMessage runCommand(QString name) { return {Kind::command, std::move(name)}; }

  // The line sent, line feed included.
  QByteArray encode() const;
  // A received line (without its line feed); none when it is no such message.
  static std::optional<DesktopMessage> decode(QByteArrayView line);

  bool operator==(const DesktopMessage&) const = default;
};

}  // namespace qor::client
