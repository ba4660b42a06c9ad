# The client's own platform pieces on Linux: the Secret Service through QtKeychain, the machine id
# file, xdg-mime for URL handlers, notifications over D-Bus, the desktop channel's socket in a
# private folder; logind's sleep signal for a resume. The launcher file (packaging/qor-client.desktop) carries the jump-list action.
find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
find_package(Qt6Keychain REQUIRED)
target_sources(qor_client_core PRIVATE
  core/desktop/desktop_channel_name_linux.cpp
  core/desktop/freedesktop_notifier.cpp
  core/desktop/session_end_watcher_linux.cpp
  core/platform/jump_list_tasks_linux.cpp
  core/platform/logind_system_events.cpp
  core/platform/machine_id_file.cpp
  core/platform/xdg_autostart_entry.cpp
  core/platform/xdg_mime_scheme_handlers.cpp
  core/storage/keychain_secure_store.cpp)
target_link_libraries(qor_client_core PUBLIC Qt6::DBus PRIVATE qt6keychain)
