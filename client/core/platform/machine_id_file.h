#pragma once

#include "core/platform/machine_id_source.h"

namespace qor::client {

// The machine id file of the system (/etc/machine-id on Linux).
class MachineIdFile : public MachineIdSource {
 public:
  explicit MachineIdFile(QString path = QStringLiteral("/etc/machine-id")) : _path(std::move(path)) {}

  std::optional<QString> machineGuid() override;

 private:
  QString _path;
};

}  // namespace qor::client
