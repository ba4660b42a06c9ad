#pragma once

#include <QString>
#include <optional>

#include "core/platform/machine_id_source.h"

namespace qor::client {

// Identifies this machine to the backend: SHA-256 of the machine id and the build's salt, in hex.
// Computed once and then reused for the life of the instance (one per process).
class DeviceFingerprint {
 public:
  DeviceFingerprint(MachineIdSource& machineId, QString salt) : _machineId(machineId), _salt(std::move(salt)) {}

  QString compute();

 private:
  // Falls back to a random id per process when the host gives none.
  QString _readOsStableId();

  MachineIdSource& _machineId;
  QString _salt;
  std::optional<QString> _computed;
};

}  // namespace qor::client
