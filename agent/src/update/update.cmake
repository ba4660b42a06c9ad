# The update installer: the platform's HTTPS client downloads, OpenSSL (where the build has it,
# else libsodium) hashes, libsodium checks signatures, libzip unpacks.
target_sources(qor_agent_core PRIVATE
  src/update/breadcrumb.cpp
  src/update/installation_pipeline.cpp
  src/update/package_downloader.cpp
  src/update/package_extractor.cpp
  src/update/package_verifier.cpp
  src/update/staged_release.cpp
  src/update/update_installer.cpp
  src/update/update_phase.cpp
  src/update/update_progress.cpp
  src/update/update_request.cpp)
if(WIN32)
  target_sources(qor_agent_core PRIVATE src/update/package_digests_sodium.cpp)
  target_link_libraries(qor_agent_core PRIVATE PkgConfig::LIBZIP PkgConfig::SODIUM)
else()
  pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
  find_package(OpenSSL 3 REQUIRED)
  target_sources(qor_agent_core PRIVATE src/update/package_digests_openssl.cpp)
  target_link_libraries(qor_agent_core PRIVATE PkgConfig::LIBZIP PkgConfig::SODIUM OpenSSL::Crypto)
endif()

# Build settings. The defaults point at the development backend and its development key
# (tools/release/dev-release-key.txt, whose private half is in the source tree); a release build
# must set its own.
set(QOR_UPDATE_DEVELOPMENT_KEY "aa728fbe3da47e194184d874c22a28a97692304202db82022959c7c01ef34373")
set(QOR_UPDATE_DOWNLOAD_HOST "127.0.0.1" CACHE STRING "Host name release packages are downloaded from")
set(QOR_UPDATE_PUBLIC_KEY ${QOR_UPDATE_DEVELOPMENT_KEY}
    CACHE STRING "Ed25519 public key releases are signed with (64 hex digits)")
set(QOR_UPDATE_CA_FILE "" CACHE FILEPATH
    "Development only: the one CA trusted for package downloads (empty: the system CA store)")
if(NOT QOR_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "QOR_UPDATE_PUBLIC_KEY must be hexadecimal")
endif()
string(TOLOWER "${QOR_UPDATE_PUBLIC_KEY}" qor_update_key)
string(COMPARE EQUAL "${qor_update_key}" "${QOR_UPDATE_DEVELOPMENT_KEY}" qor_update_key_is_development)
qor_refuse_in_release_build(qor_update_key_is_development
  "QOR_UPDATE_PUBLIC_KEY is the development update key in a ${CMAKE_BUILD_TYPE} build: its private half is in "
  "the source tree, so anyone could sign updates this agent installs. Configure with "
  "-DQOR_UPDATE_PUBLIC_KEY=<the release signing key, 64 hex digits>.")

# The values live in one small library so that a test build of the agent can define its own
# (a test host, a test key, a test CA) by compiling built_in_update_settings.cpp itself.
add_library(qor_agent_update_settings STATIC src/update/built_in_update_settings.cpp)
target_include_directories(qor_agent_update_settings PRIVATE src)
target_compile_definitions(qor_agent_update_settings PRIVATE
  QOR_UPDATE_DOWNLOAD_HOST="${QOR_UPDATE_DOWNLOAD_HOST}"
  QOR_UPDATE_PUBLIC_KEY="${QOR_UPDATE_PUBLIC_KEY}"
  QOR_UPDATE_CA_FILE="${QOR_UPDATE_CA_FILE}")
target_link_libraries(qor_agent_update_settings PRIVATE qor_warnings)
target_link_libraries(qor_agent_core PUBLIC qor_agent_update_settings)
