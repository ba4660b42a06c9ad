// The update settings of the agent's test build: downloads from the loopback test server,
// whose certificate the test writes to QOR_TEST_UPDATE_CA_FILE, and releases signed with the
// test key.
#include "test_release_key.h"
#include "update/update_settings.h"

namespace qor::agent::update {

UpdateSettings built_in_update_settings() {
  return UpdateSettings{.allowed_host = "127.0.0.1",
                        .release_public_key_hex = qor::testing::kTestReleasePublicKeyHex,
                        .trusted_ca_file = QOR_TEST_UPDATE_CA_FILE};
}

}  // namespace qor::agent::update
