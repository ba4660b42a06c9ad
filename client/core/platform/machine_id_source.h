#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace qor::client {

// The host's stable machine identifier; none when the host cannot give one.
class MachineIdSource {
 public:
  virtual ~MachineIdSource() = default;
  virtual std::optional<QString> machineGuid() = 0;
};

// This platform's source (each platform's implementation file, which the build picks, defines it).
std::shared_ptr<MachineIdSource> makeSystemMachineIdSource();

}  // namespace qor::client
