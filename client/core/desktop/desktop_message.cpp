/*
 * Turns a DesktopMessage into one JSON line and back; decoding accepts only an object with a
 * string "command" or a true "activate".
 */
#include "core/desktop/desktop_message.h"

#include <nlohmann/json.hpp>

namespace qor::client {

QByteArray DesktopMessage::encode() const {
  nlohmann::json message = kind == Kind::command ? nlohmann::json{{"command", command.toStdString()}}
                                                 : nlohmann::json{{"activate", true}};
  return QByteArray::fromStdString(message.dump()) + '\n';
}

std::optional<DesktopMessage> DesktopMessage::decode(QByteArrayView line) {
  // With exceptions off, bad JSON yields a discarded value, which is not an object and so is
  // refused.
  const auto message = nlohmann::json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  // A "command" key wins over "activate"; a non-string command rejects the whole line, so
  // {"command":1,"activate":true} gives none.
  if (const auto command = message.find("command"); command != message.end()) {
    if (!command->is_string()) return std::nullopt;
    return runCommand(QString::fromStdString(command->get<std::string>()));
  }
  if (const auto activate = message.find("activate"); activate != message.end() && activate->is_boolean() &&
                                                       activate->get<bool>()) {
    return DesktopMessage::activate();
  }
  return std::nullopt;
}

}  // namespace qor::client
