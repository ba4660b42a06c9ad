#pragma once

#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace qor::client {

// The TUN interface name of one agent connection: "qor-tun-" and six lowercase hexadecimal digits,
// so every connection gets an interface of its own.
namespace tun_interface_name {

// The name for `number` (0 to 16777214): 41977 gives "qor-tun-00a3f9".
QString forNumber(std::uint32_t number);
QString random();

// The profile with the first inbound's "interface_name" set to `name`, when "inbounds" is a
// non-empty list whose first element is an object; otherwise unchanged.
nlohmann::ordered_json applied(nlohmann::ordered_json profile, const QString& name);

}  // namespace tun_interface_name
}  // namespace qor::client
