#pragma once

#include <QString>
#include <optional>

namespace qor::client {

// The host's stable machine identifier; none when the host cannot give one.
class MachineIdSource {
 public:
  virtual ~MachineIdSource() = default;
  virtual std::optional<QString> machineGuid() = 0;
};

}  // namespace qor::client
