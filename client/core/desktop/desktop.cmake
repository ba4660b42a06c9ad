# The desktop integrations: tray, jump list (the single-instance channel), notifications. The
# platform's own pieces (the channel's name, the notification facility, the tray icon) are in
# core/<platform>.cmake.
target_sources(qor_client_core PRIVATE
  core/desktop/desktop_command_channel.cpp
  core/desktop/desktop_command_sender.cpp
  core/desktop/desktop_launch.cpp
  core/desktop/desktop_message.cpp
  core/desktop/jump_list_bridge.cpp
  core/desktop/main_window.cpp
  core/desktop/session_end_watcher.cpp
  core/desktop/startup_settings.cpp
  core/desktop/tray_art.cpp
  core/desktop/tray_icon.h
  core/desktop/tray_icon_file.cpp
  core/desktop/tray_look.cpp
  core/desktop/tray_menu.cpp
  core/desktop/vpn_notification.cpp
  core/desktop/vpn_notification_service.cpp
  core/desktop/windows_tray_controller.cpp)
