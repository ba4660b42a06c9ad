#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "wfp/engine/wfp_engine.h"

namespace qor::agent::wfp {

// The filters of the kill switch, in pairs (IPv4, IPv6). Within the sublayer the highest weight
// is judged first and the first matching permit ends the judgement, so the weights set the order:
// loopback, the tunnel's interface, the tunnel program, and last the block of everything else.
struct FilterSet {
  // Local traffic never leaves the machine; it comes before everything else.
  static constexpr std::uint64_t kLoopbackWeight = 0xFFFE0000;
  // Traffic the tunnel carries is the point of the tunnel.
  static constexpr std::uint64_t kTunInterfaceWeight = 0xFFFD8000;
  // The tunnel program itself must reach its server outside the tunnel.
  static constexpr std::uint64_t kTunnelProgramWeight = 0xFFFD0000;
  // The lowest weight of the set: only what no permit took is blocked.
  static constexpr std::uint64_t kBlockAllWeight = 0x1000;

  static std::array<FilterSpec, 2> loopback();
  static std::array<FilterSpec, 2> tun_interface(const std::string& alias, platform::InterfaceId interface_id);
  static std::array<FilterSpec, 2> tunnel_program(const std::filesystem::path& program,
                                                  const platform::ApplicationId& application);
  static std::array<FilterSpec, 2> block_all();
};

}  // namespace qor::agent::wfp
