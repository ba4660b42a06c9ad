# The Windows implementations of the platform facilities (included by ../CMakeLists.txt in a
# Windows build). The system libraries are MinGW's import libraries.
add_library(qor_platform
  common/child_process.cpp
  common/guid.cpp
  common/secure_random.cpp
  common/small_file.cpp
  common/temporary_name.cpp
  windows/child_process.cpp
  windows/current_executable.cpp
  windows/detached_process.cpp
  windows/file.cpp
  windows/folder_security.cpp
  windows/if_table_interface_counters.cpp
  windows/known_folders.cpp
  windows/mapped_file.cpp
  windows/pipe_connection.cpp
  windows/pipe_endpoint.cpp
  windows/private_folder.cpp
  windows/process_setup.cpp
  windows/process_start.cpp
  windows/sc_service_control.cpp
  windows/sc_service_tool.cpp
  windows/system_folder.cpp
  windows/scm_service.cpp
  windows/session_launcher.cpp
  windows/stop_signal_watcher.cpp
  windows/tool_runner.cpp
  windows/toolhelp_process_terminator.cpp
  windows/tunnel_account.cpp
  windows/user_folders.cpp
  windows/user_file_thread.cpp
  windows/user_file_writer.cpp
  windows/wfp_filter_engine.cpp
  windows/win_text.cpp
  windows/winhttp_https_get.cpp
  windows/wts_session_directory.cpp
  windows/wts_session_user.cpp)
target_include_directories(qor_platform PUBLIC include windows/include)
target_link_libraries(qor_platform
  PUBLIC qor_common qor_asio
  PRIVATE qor_warnings nlohmann_json::nlohmann_json PkgConfig::SODIUM
          wtsapi32 userenv fwpuclnt iphlpapi winhttp advapi32 shell32 ole32 uuid ws2_32 mswsock)

include(memory/memory.cmake)

# Every program gets the manifest that makes its narrow strings UTF-8.
set(QOR_WINDOWS_MANIFEST_RC ${CMAKE_CURRENT_SOURCE_DIR}/windows/utf8_manifest.rc CACHE INTERNAL "")
function(qor_windows_program target)
  target_sources(${target} PRIVATE ${QOR_WINDOWS_MANIFEST_RC})
endfunction()

if(QOR_WINDOWS_TESTS)
  add_subdirectory(windows/tests)
endif()
