#pragma once

#include "core/platform/machine_id_source.h"

namespace qor::client {

// The machine's GUID that Windows setup writes once per installation
// (HKLM\SOFTWARE\Microsoft\Cryptography, "MachineGuid"), read from the 64-bit registry whatever
// this process is.
class MachineGuidRegistry : public MachineIdSource {
 public:
  std::optional<QString> machineGuid() override;
};

}  // namespace qor::client
