# Cross build of QOR for 64-bit Windows with Debian's MinGW-w64. The agent, the updater and the
# test programs link statically, so they run without the compiler's runtime DLLs beside them.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64-compilers.cmake)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Windows 10 and later: the APIs we call (and asio's) need no older fallbacks.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
