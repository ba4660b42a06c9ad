#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qor/platform/guid.h"

namespace qor::platform {

// What a failed engine call reports: a numeric return code, as the firewall APIs give one, and
// the engine's own description of the failure (empty when it has none).
struct EngineFailure {
  std::uint32_t code = 0;
  std::string description;
};

template <typename T>
using EngineResult = std::expected<T, EngineFailure>;
using EngineStatus = EngineResult<void>;

// Where a filter sits: the authorization of new outbound connections, per address family.
enum class FilterLayer { outbound_connect_v4, outbound_connect_v6 };

enum class FilterAction { permit, block };

// Names one network interface for the engine (an interface index on Linux, a LUID on Windows).
using InterfaceId = std::uint64_t;

// The engine's opaque identity of a program; only the engine that made it can interpret it.
struct ApplicationId {
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const ApplicationId&, const ApplicationId&) = default;
};

// The connection goes over a loopback interface.
struct LoopbackCondition {
  friend bool operator==(const LoopbackCondition&, const LoopbackCondition&) = default;
};
// The connection leaves through this interface.
struct LocalInterfaceCondition {
  InterfaceId interface_id = 0;
  friend bool operator==(const LocalInterfaceCondition&, const LocalInterfaceCondition&) = default;
};
// The connection is made by this program.
struct ApplicationCondition {
  ApplicationId application;
  friend bool operator==(const ApplicationCondition&, const ApplicationCondition&) = default;
};
using FilterCondition = std::variant<LoopbackCondition, LocalInterfaceCondition, ApplicationCondition>;

// A private group of filters; the engine evaluates the filters inside it by weight, highest first.
struct SublayerDescription {
  Guid key;
  std::string display_name;
  std::uint16_t weight = 0;
};

// One filter: it matches when all its conditions hold (always, without conditions), and the first
// matching filter of its sublayer decides. A permit ends the evaluation within the sublayer.
struct FilterDescription {
  Guid key;
  std::string display_name;
  Guid sublayer_key;
  FilterLayer layer = FilterLayer::outbound_connect_v4;
  FilterAction action = FilterAction::block;
  std::uint64_t weight = 0;
  std::vector<FilterCondition> conditions;
};

// An open session with the engine. Objects it adds are not tied to it: they stay in force after
// the session closes (or the process ends) until they are deleted by key.
class FilterSession {
 public:
  virtual ~FilterSession() = default;

  virtual EngineStatus add_sublayer(const SublayerDescription& sublayer) = 0;
  virtual EngineStatus add_filter(const FilterDescription& filter) = 0;
  virtual EngineStatus delete_filter(const Guid& key) = 0;
  virtual EngineStatus delete_sublayer(const Guid& key) = 0;
  // Ends the session; nothing may be called on it afterwards.
  virtual EngineStatus close() = 0;
};

// The packet-filtering engine of the operating system.
class FilterEngine {
 public:
  virtual ~FilterEngine() = default;

  virtual EngineResult<std::unique_ptr<FilterSession>> open_session() = 0;
  // The interface that carries `alias` as its name.
  virtual EngineResult<InterfaceId> interface_id(std::string_view alias) = 0;
  // How the engine recognises connections made by the program stored at `file`.
  virtual EngineResult<ApplicationId> application_id(const std::filesystem::path& file) = 0;
};

// The operating system's engine (nftables on Linux). Creating it touches nothing; the firewall is
// changed only through sessions.
std::shared_ptr<FilterEngine> make_system_filter_engine();

}  // namespace qor::platform
