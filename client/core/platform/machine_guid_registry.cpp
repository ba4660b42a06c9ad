/*
 * Reads Windows' per-installation machine GUID from the registry as this platform's machine id
 * source.
 */
#include "core/platform/machine_guid_registry.h"

#include "core/platform/registry_value.h"

namespace qor::client {

std::optional<QString> MachineGuidRegistry::machineGuid() {
  // KEY_WOW64_64KEY makes a 32-bit process read the 64-bit view rather than the redirected one.
  return readRegistryText(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Microsoft\\Cryptography"),
                          QStringLiteral("MachineGuid"), KEY_WOW64_64KEY);
}

std::shared_ptr<MachineIdSource> makeSystemMachineIdSource() { return std::make_shared<MachineGuidRegistry>(); }

}  // namespace qor::client
