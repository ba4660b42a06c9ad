# Dependencies of the Windows cross build (included by QorDependencies.cmake when WIN32).
# Header-only libraries come from the same Debian packages as on Linux, seen through a folder of
# links so that the cross compiler never sees the host's system headers. libsodium and libzip are
# built from Debian's source packages by scripts/windows/build-deps.sh; zlib is Debian's MinGW build.
find_package(Threads REQUIRED)

set(QOR_WINDOWS_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${QOR_WINDOWS_HEADERS})
foreach(entry asio asio.hpp nlohmann fmt)
  if(NOT EXISTS ${QOR_WINDOWS_HEADERS}/${entry})
    file(CREATE_LINK /usr/include/${entry} ${QOR_WINDOWS_HEADERS}/${entry} SYMBOLIC)
  endif()
endforeach()

# One way for Asio to allocate and free its coroutine frames in every translation unit, as on
# Linux: MinGW's C library has no aligned_alloc, so the aligned operator new.
add_compile_definitions(ASIO_DISABLE_STD_ALIGNED_ALLOC=1)
add_library(qor_asio INTERFACE)
target_include_directories(qor_asio SYSTEM INTERFACE ${QOR_WINDOWS_HEADERS})
target_compile_definitions(qor_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(qor_asio INTERFACE Threads::Threads ws2_32 mswsock)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${QOR_WINDOWS_HEADERS})

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${QOR_WINDOWS_HEADERS})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

set(QOR_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps)
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/windows/build-deps.sh ${QOR_WINDOWS_DEPS}
                RESULT_VARIABLE deps_built)
if(NOT deps_built EQUAL 0)
  message(FATAL_ERROR "building the Windows dependencies failed (scripts/windows/build-deps.sh)")
endif()

add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION ${QOR_WINDOWS_DEPS}/prefix/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${QOR_WINDOWS_DEPS}/prefix/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  INTERFACE_LINK_LIBRARIES advapi32)

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
add_library(PkgConfig::LIBZIP STATIC IMPORTED)
set_target_properties(PkgConfig::LIBZIP PROPERTIES
  IMPORTED_LOCATION ${QOR_WINDOWS_DEPS}/prefix/lib/libzip.a
  INTERFACE_INCLUDE_DIRECTORIES ${QOR_WINDOWS_DEPS}/prefix/include
  INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;advapi32;bcrypt")

# The DLLs a Windows program needs beyond Windows' own come from the compiler's runtime and any
# folders a dependency adds (Qt's): packaging/windows/stage_setup.py finds which by walking the
# import tables, for the installer and for test programs alike.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(QOR_MINGW_OBJDUMP ${QOR_MINGW_TRIPLET}-objdump REQUIRED)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE qor_libstdcxx_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(qor_compiler_runtime_dir ${qor_libstdcxx_dll} DIRECTORY)
set(QOR_WINDOWS_DLL_FOLDERS ${qor_compiler_runtime_dir} /usr/${QOR_MINGW_TRIPLET}/lib CACHE INTERNAL "")
set(QOR_STAGE_SETUP ${CMAKE_SOURCE_DIR}/packaging/windows/stage_setup.py CACHE INTERNAL "")

# The arguments of stage_setup.py that name where DLLs are looked for (`extra_folders` first).
function(qor_windows_dll_search_arguments out)
  set(arguments)
  foreach(folder ${ARGN} ${QOR_WINDOWS_DLL_FOLDERS})
    list(APPEND arguments --search ${folder})
  endforeach()
  list(APPEND arguments --import-libs /usr/${QOR_MINGW_TRIPLET}/lib --objdump ${QOR_MINGW_OBJDUMP})
  set(${out} ${arguments} PARENT_SCOPE)
endfunction()

# Puts the DLLs `target` needs beside it after every link, so that it runs under Wine; PLUGINS are
# "source;folder/name" pairs of plugins it loads at run time, DLL_FOLDERS where its DLLs come from.
function(qor_windows_runtime target)
  cmake_parse_arguments(ARG "" "" "PLUGINS;DLL_FOLDERS" ${ARGN})
  qor_windows_dll_search_arguments(search ${ARG_DLL_FOLDERS})
  set(files)
  list(LENGTH ARG_PLUGINS count)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE 0 ${last} 2)
      math(EXPR next "${index} + 1")
      list(GET ARG_PLUGINS ${index} source)
      list(GET ARG_PLUGINS ${next} relative)
      list(APPEND files --file ${source} ${relative})
    endforeach()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${QOR_STAGE_SETUP} --stage $<TARGET_FILE_DIR:${target}>
            --present $<TARGET_FILE_NAME:${target}> ${files} ${search}
    VERBATIM)
endfunction()

option(QOR_WINDOWS_TESTS "Build the Windows tests and run them under Wine" ON)
if(QOR_WINDOWS_TESTS)
  enable_testing()
  # GoogleTest from the source libgtest-dev installs, built with this compiler.
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  find_program(QOR_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
  find_program(QOR_WINE NAMES wine64 wine)
  if(NOT QOR_WINE)
    message(FATAL_ERROR "Wine (Debian's wine64) is needed to run the Windows tests")
  endif()
  set(QOR_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
endif()
