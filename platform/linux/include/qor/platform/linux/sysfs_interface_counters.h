#pragma once

#include <filesystem>
#include <string_view>

#include "qor/platform/interface_counters.h"

namespace qor::platform::linux_impl {

// The folder the kernel lists its network interfaces in.
inline const std::filesystem::path kSysClassNet = "/sys/class/net";

// Whether `name` can be an interface's name and so names one entry right inside the interface
// folder: 1 to 15 bytes of printable ASCII without '/', ':' or spaces, and neither "." nor "..".
// (The kernel allows a few more bytes; our tunnels never use them.)
bool is_interface_name(std::string_view name);

// The byte counters of `name` as listed under `net_class_folder` (/sys/class/net outside tests):
// its statistics/tx_bytes and statistics/rx_bytes.
Result<InterfaceCounters> read_sysfs_interface_counters(const std::filesystem::path& net_class_folder,
                                                        std::string_view name);

}  // namespace qor::platform::linux_impl
