# Read by cpack before it builds the package: adds the packages of what the desktop app loads at
# run time (QML modules, Qt plugins) to the dependencies. The package is not built when one of
# them belongs to no package: installed on a clean system, the app would not open its window.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_QOR_QT_RUNTIME_COMMAND)
  execute_process(COMMAND ${CPACK_QOR_QT_RUNTIME_COMMAND}
                  RESULT_VARIABLE qor_status OUTPUT_VARIABLE qor_packages ERROR_VARIABLE qor_errors)
  if(NOT qor_status EQUAL 0)
    message(FATAL_ERROR "the desktop app's run-time dependencies cannot be named:\n${qor_errors}")
  endif()
  string(STRIP "${qor_packages}" qor_packages)
  string(REPLACE "\n" ", " qor_packages "${qor_packages}")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${qor_packages}")
endif()
