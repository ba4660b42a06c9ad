#pragma once

#include <QString>
#include <expected>

namespace qor::client {

// The tasks the desktop offers for the app outside its window (the taskbar's jump list on
// Windows, the launcher's actions elsewhere). Each starts the app again with "--command NAME",
// which the running app receives on its desktop channel.
class JumpListTasks {
 public:
  // The app's identity on the taskbar: the jump list, its windows and its notifications share it.
  static constexpr const wchar_t* kAppUserModelId = L"QOR.QOR_Client";

  // Makes the tasks known for the program at `program`. Called once at start, before the first
  // window. Where the desktop reads the tasks from the app's launcher file instead, there is
  // nothing to do.
  static std::expected<void, QString> publish(const QString& program);
};

}  // namespace qor::client
