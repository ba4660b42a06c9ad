# The in-process doubles of the platform facilities that tests steer.
add_library(qor_platform_memory
  memory/memory_filter_engine.cpp
  memory/memory_session_directory.cpp
  memory/memory_session_user.cpp)
target_include_directories(qor_platform_memory PUBLIC memory/include)
target_link_libraries(qor_platform_memory PUBLIC qor_platform PRIVATE qor_warnings)
