# The client's own platform pieces on Linux: the Secret Service over D-Bus (secrets encrypted on
# the bus with OpenSSL's primitives), the machine id file, xdg-mime for URL handlers,
# notifications and the tray icon (StatusNotifierItem with its dbusmenu) over D-Bus, so the app
# needs no widgets; the desktop channel's socket in a private folder; logind's sleep signal for a
# resume. The launcher file (packaging/qor-client.desktop) carries the jump-list action.
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
find_package(QCoro6 0.8 REQUIRED COMPONENTS DBus)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
target_sources(qor_client_core PRIVATE
  core/desktop/dbus_menu_exporter.cpp
  core/desktop/dbus_menu_types.cpp
  core/desktop/desktop_channel_name_linux.cpp
  core/desktop/freedesktop_notifier.cpp
  core/desktop/session_end_watcher_linux.cpp
  core/desktop/status_notifier_item.cpp
  core/desktop/status_notifier_tray_icon.cpp
  core/desktop/status_notifier_types.cpp
  core/platform/jump_list_tasks_linux.cpp
  core/platform/logind_system_events.cpp
  core/platform/machine_id_file.cpp
  core/platform/xdg_autostart_entry.cpp
  core/platform/xdg_mime_scheme_handlers.cpp
  core/storage/secret_service_store.cpp
  core/storage/secret_transport.cpp)
target_link_libraries(qor_client_core PUBLIC Qt6::DBus PRIVATE QCoro6::DBus OpenSSL::Crypto)
