# Every dependency comes from a Debian package (scripts/bootstrap.sh installs them).
if(WIN32)
  include(QorWindowsDependencies)
  return()
endif()
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(fmt REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)

# Standalone Asio is header-only and ships no CMake package.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
# Asio allocates and recycles its coroutine frames and handlers with aligned_alloc/free or with
# new/delete, chosen by whether the C++ library's configuration was seen before Asio's own; so
# translation units could disagree, and memory one allocated another freed the other way. One
# choice for every target of the build (a directory-wide definition, so that no target that
# includes Asio can miss it): aligned_alloc, which also honours any alignment asked for.
add_compile_definitions(ASIO_HAS_STD_ALIGNED_ALLOC=1)
add_library(qor_asio INTERFACE)
target_include_directories(qor_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(qor_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(qor_asio INTERFACE Threads::Threads)

# Registers a GoogleTest executable with CTest under the given labels. A build that runs no tests
# labelled "root" (QOR_ROOT_TESTS off) leaves their programs defined but unbuilt.
function(qor_add_gtest target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if("root" IN_LIST ARG_LABELS AND NOT QOR_ROOT_TESTS)
    add_executable(${target} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${target} ${ARG_SOURCES})
    gtest_discover_tests(${target} PROPERTIES LABELS "${ARG_LABELS}" DISCOVERY_TIMEOUT 30)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main qor_warnings)
  target_compile_options(${target} PRIVATE ${QOR_TEST_CODE_OPTIONS})
endfunction()
