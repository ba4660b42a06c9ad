# The client's own platform pieces on Windows: the Credential Manager, the machine's GUID and the URL
# handlers from the registry, the tray icon on Qt's widgets (so the app is a QApplication here) and
# notifications at it, the desktop channel on a pipe of the user's login session, the taskbar's jump
# list, and the power broadcast and IP helper for a resume or a network change.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets)
target_sources(qor_client_core PRIVATE
  core/desktop/desktop_channel_name_windows.cpp
  core/desktop/session_end_watcher_windows.cpp
  core/desktop/system_tray_icon.cpp
  core/desktop/tray_balloon_notifier.cpp
  core/platform/jump_list_tasks_windows.cpp
  core/platform/machine_guid_registry.cpp
  core/platform/power_broadcast_system_events.cpp
  core/platform/registry_run_entry.cpp
  core/platform/registry_scheme_handlers.cpp
  core/platform/registry_value.cpp
  core/storage/windows_credential_store.cpp)
target_link_libraries(qor_client_core PUBLIC Qt6::Widgets PRIVATE advapi32 iphlpapi ole32 shell32 shlwapi propsys uuid)
