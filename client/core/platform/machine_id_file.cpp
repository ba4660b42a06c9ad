#include "core/platform/machine_id_file.h"

#include <QFile>

namespace qor::client {

std::optional<QString> MachineIdFile::machineGuid() {
  QFile file(_path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // The id is one short line; more than that is not a machine id.
  const QString id = QString::fromUtf8(file.read(256)).trimmed();
  if (id.isEmpty()) return std::nullopt;
  return id;
}

std::shared_ptr<MachineIdSource> makeSystemMachineIdSource() { return std::make_shared<MachineIdFile>(); }

}  // namespace qor::client
