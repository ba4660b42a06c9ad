#include "update/update_settings.h"

// The values come from the build (CMake cache variables); a release build must set them.
#ifndef QOR_UPDATE_DOWNLOAD_HOST
#error "QOR_UPDATE_DOWNLOAD_HOST must be defined by the build"
#endif
#ifndef QOR_UPDATE_PUBLIC_KEY
#error "QOR_UPDATE_PUBLIC_KEY must be defined by the build"
#endif
#ifndef QOR_UPDATE_CA_FILE
#define QOR_UPDATE_CA_FILE ""
#endif

namespace qor::agent::update {

UpdateSettings built_in_update_settings() {
  return UpdateSettings{.allowed_host = QOR_UPDATE_DOWNLOAD_HOST,
                        .release_public_key_hex = QOR_UPDATE_PUBLIC_KEY,
                        .trusted_ca_file = QOR_UPDATE_CA_FILE};
}

}  // namespace qor::agent::update
