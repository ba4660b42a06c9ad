# The desktop app's dependencies in the Windows build (included by client/CMakeLists.txt): Qt's base
# modules from the prefix scripts/windows/build-qt.sh makes, with Debian's host Qt of the same
# version running moc and rcc, and QCoro's headers from Debian's qcoro-qt6-dev. The client uses only
# the header-only part of QCoro (tasks and awaiting signals), so no QCoro library is needed here.
set(QOR_WINDOWS_QT_PREFIX "" CACHE PATH "The Qt for Windows (scripts/windows/build-qt.sh --print-prefix)")
if(NOT EXISTS "${QOR_WINDOWS_QT_PREFIX}/.complete")
  message(FATAL_ERROR "the client's Windows build needs the Qt for Windows: set QOR_WINDOWS_QT_PREFIX to "
                      "the prefix scripts/windows/build-qt.sh made (or leave the client out: QOR_EXCLUDE_DIRS)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${QOR_WINDOWS_QT_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${QOR_WINDOWS_QT_PREFIX})
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/cmake)
if(NOT CMAKE_LIBRARY_ARCHITECTURE)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

# Where the Qt DLLs and plugins the Windows programs load come from.
set(QOR_WINDOWS_QT_BIN ${QOR_WINDOWS_QT_PREFIX}/bin CACHE INTERNAL "")
set(QOR_WINDOWS_QT_PLUGINS ${QOR_WINDOWS_QT_PREFIX}/plugins CACHE INTERNAL "")

# QCoro's headers, seen like the other host headers through the folder of links; they include one
# another by bare name, hence its qcoro folder as well.
if(NOT EXISTS ${QOR_WINDOWS_HEADERS}/qcoro6)
  file(CREATE_LINK /usr/include/qcoro6 ${QOR_WINDOWS_HEADERS}/qcoro6 SYMBOLIC)
endif()
add_library(QCoro6::Coro INTERFACE IMPORTED)
target_include_directories(QCoro6::Coro SYSTEM INTERFACE
  ${QOR_WINDOWS_HEADERS}/qcoro6 ${QOR_WINDOWS_HEADERS}/qcoro6/qcoro ${QOR_WINDOWS_HEADERS}/qcoro6/QCoro)
target_compile_definitions(QCoro6::Coro INTERFACE QCOROCORE_STATIC_DEFINE)
