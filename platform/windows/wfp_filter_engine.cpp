// The Windows Filtering Platform as the filter engine: objects are added through a session that
// is not dynamic, so they stay in force when the session closes or the process ends.
#include <windows.h>
// After windows.h, whose definitions these need.
#include <fwpmu.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <rpc.h>

#include <variant>
#include <vector>

#include "qor/platform/filter_engine.h"
#include "qor/platform/windows/win_text.h"

namespace qor::platform {
namespace {

// Published identifiers of the platform that the MinGW headers do not define.
constexpr GUID kLayerAleAuthConnectV4 = {0xc38d57d1, 0x05a7, 0x4c33, {0x90, 0x4f, 0x7f, 0xbc, 0xee, 0xe6, 0x0e, 0x82}};
constexpr GUID kLayerAleAuthConnectV6 = {0x4a72393b, 0x319f, 0x44bc, {0x84, 0xc3, 0xba, 0x54, 0xdc, 0xb3, 0xb6, 0xb4}};
constexpr GUID kConditionFlags = {0x632ce23b, 0x5167, 0x435c, {0x86, 0xd7, 0xe9, 0x03, 0x68, 0x4a, 0xa8, 0x0c}};
constexpr GUID kConditionIpLocalInterface = {
    0x4cd62a49, 0x59c3, 0x4969, {0xb7, 0xf3, 0xbd, 0xa5, 0xd3, 0x28, 0x90, 0xa4}};
constexpr GUID kConditionAleAppId = {0xd78e1e87, 0x8644, 0x4ea5, {0x94, 0x37, 0xd8, 0x09, 0xec, 0xef, 0xc9, 0x71}};
constexpr UINT32 kConditionFlagIsLoopback = 0x00000001;

// Only the numeric code is kept; the description stays empty.
EngineFailure failure(DWORD code) { return EngineFailure{.code = static_cast<std::uint32_t>(code), .description = {}}; }

// Our keys are written byte by byte; a GUID's first three fields read them as big-endian numbers,
// so that both print the same text.
GUID to_native(const Guid& key) {
  // Reads sixteen bytes: bytes 0 to 3 form Data1, bytes 4 and 5 form Data2, bytes 6 and 7 form
  // Data3, and bytes 8 to 15 are copied as they are. For example, bytes 12 34 56 78 9a bc de f0
  // give Data1 0x12345678, Data2 0x9abc and Data3 0xdef0 on any machine.
  const auto& b = key.bytes;
  GUID guid{};
  guid.Data1 = (static_cast<unsigned long>(b[0]) << 24) | (static_cast<unsigned long>(b[1]) << 16) |
               (static_cast<unsigned long>(b[2]) << 8) | b[3];
  guid.Data2 = static_cast<unsigned short>((b[4] << 8) | b[5]);
  guid.Data3 = static_cast<unsigned short>((b[6] << 8) | b[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = b[8 + i];
  return guid;
}

// What one filter's conditions point at, alive until the filter has been added.
struct ConditionValues {
  // Holds the interface ids that LocalInterfaceCondition entries point to through
  // conditionValue.uint64.
  std::vector<UINT64> interfaces;
  // Each blob points into the bytes of an ApplicationCondition without copying them, so the
  // FilterDescription must also stay alive until the filter is added.
  std::vector<FWP_BYTE_BLOB> applications;
  // Holds one native condition for each FilterCondition, in the same order.
  std::vector<FWPM_FILTER_CONDITION0> conditions;
};

ConditionValues native_conditions(const std::vector<FilterCondition>& conditions) {
  ConditionValues values;
  // Reserved up front: the conditions keep pointers into these.
  values.interfaces.reserve(conditions.size());
  // push_back never reallocates within the reserved size, so every &back() taken below stays
  // valid; for example, three interface conditions fit in the three reserved slots.
  values.applications.reserve(conditions.size());
  for (const FilterCondition& condition : conditions) {
    FWPM_FILTER_CONDITION0 native{};
    if (std::holds_alternative<LoopbackCondition>(condition)) {
      // The loopback flag must be set among the connection's flags for this condition to match.
      native.fieldKey = kConditionFlags;
      native.matchType = FWP_MATCH_FLAGS_ALL_SET;
      native.conditionValue.type = FWP_UINT32;
      native.conditionValue.uint32 = kConditionFlagIsLoopback;
    } else if (const auto* local = std::get_if<LocalInterfaceCondition>(&condition)) {
      values.interfaces.push_back(local->interface_id);
      native.fieldKey = kConditionIpLocalInterface;
      native.matchType = FWP_MATCH_EQUAL;
      native.conditionValue.type = FWP_UINT64;
      native.conditionValue.uint64 = &values.interfaces.back();
    } else {
      const auto& application = std::get<ApplicationCondition>(condition).application;
      values.applications.push_back(FWP_BYTE_BLOB{.size = static_cast<UINT32>(application.bytes.size()),
                                                  .data = const_cast<UINT8*>(application.bytes.data())});
      native.fieldKey = kConditionAleAppId;
      native.matchType = FWP_MATCH_EQUAL;
      native.conditionValue.type = FWP_BYTE_BLOB_TYPE;
      native.conditionValue.byteBlob = &values.applications.back();
    }
    values.conditions.push_back(native);
  }
  // Moving a vector keeps its buffer, so the pointers taken above still hold in the returned
  // value.
  return values;
}

// Each method makes one Fwpm call on the open engine handle and turns any code other than success
// into an EngineFailure.
class WfpFilterSession final : public FilterSession {
 public:
  explicit WfpFilterSession(HANDLE engine) : engine_(engine) {}
  ~WfpFilterSession() override {
    // This is skipped after close(), which clears engine_.
    if (engine_ != nullptr) ::FwpmEngineClose0(engine_);
  }

  EngineStatus add_sublayer(const SublayerDescription& sublayer) override {
    std::wstring name = windows_impl::to_wide(sublayer.display_name);
    FWPM_SUBLAYER0 native{};
    native.subLayerKey = to_native(sublayer.key);
    // name outlives the add call, which reads the display name through this pointer.
    native.displayData.name = name.data();
    native.weight = sublayer.weight;
    return checked(::FwpmSubLayerAdd0(engine_, &native, nullptr));
  }

  EngineStatus add_filter(const FilterDescription& filter) override {
    std::wstring name = windows_impl::to_wide(filter.display_name);
    // The weight is copied into a local because it is passed by pointer.
    UINT64 weight = filter.weight;
    ConditionValues conditions = native_conditions(filter.conditions);
    FWPM_FILTER0 native{};
    native.filterKey = to_native(filter.key);
    native.displayData.name = name.data();
    // Any layer other than outbound_connect_v4 goes to the IPv6 connect layer.
    native.layerKey = filter.layer == FilterLayer::outbound_connect_v4 ? kLayerAleAuthConnectV4 : kLayerAleAuthConnectV6;
    native.subLayerKey = to_native(filter.sublayer_key);
    native.weight.type = FWP_UINT64;
    native.weight.uint64 = &weight;
    native.numFilterConditions = static_cast<UINT32>(conditions.conditions.size());
    // A filter with no conditions matches all traffic at its layer.
    native.filterCondition = conditions.conditions.empty() ? nullptr : conditions.conditions.data();
    // Any action other than permit becomes a block.
    native.action.type = filter.action == FilterAction::permit ? FWP_ACTION_PERMIT : FWP_ACTION_BLOCK;
    // native points into conditions, name and weight, so all three are still alive here.
    return checked(::FwpmFilterAdd0(engine_, &native, nullptr, nullptr));
  }

  EngineStatus delete_filter(const Guid& key) override {
    const GUID native = to_native(key);
    return checked(::FwpmFilterDeleteByKey0(engine_, &native));
  }

  EngineStatus delete_sublayer(const Guid& key) override {
    const GUID native = to_native(key);
    return checked(::FwpmSubLayerDeleteByKey0(engine_, &native));
  }

  EngineStatus close() override {
    const DWORD rc = ::FwpmEngineClose0(engine_);
    // engine_ is cleared even when closing fails, so the destructor does not close it a second
    // time.
    engine_ = nullptr;
    return checked(rc);
  }

 private:
  static EngineStatus checked(DWORD rc) {
    if (rc != ERROR_SUCCESS) return std::unexpected(failure(rc));
    return {};
  }

  HANDLE engine_;
};

class WfpFilterEngine final : public FilterEngine {
 public:
  EngineResult<std::unique_ptr<FilterSession>> open_session() override {
    HANDLE engine = nullptr;
    // No session description: the session is not dynamic.
    const DWORD rc = ::FwpmEngineOpen0(nullptr, RPC_C_AUTHN_WINNT, nullptr, nullptr, &engine);
    if (rc != ERROR_SUCCESS) return std::unexpected(failure(rc));
    return std::make_unique<WfpFilterSession>(engine);
  }

  EngineResult<InterfaceId> interface_id(std::string_view alias) override {
    const std::wstring wide = windows_impl::to_wide(alias);
    NET_LUID luid{};
    const DWORD rc = ::ConvertInterfaceAliasToLuid(wide.c_str(), &luid);
    if (rc != NO_ERROR) return std::unexpected(failure(rc));
    // The interface is identified by the 64-bit value of its LUID.
    return InterfaceId{luid.Value};
  }

  EngineResult<ApplicationId> application_id(const std::filesystem::path& file) override {
    FWP_BYTE_BLOB* blob = nullptr;
    const DWORD rc = ::FwpmGetAppIdFromFileName0(file.c_str(), &blob);
    if (rc != ERROR_SUCCESS) return std::unexpected(failure(rc));
    ApplicationId id;
    // The blob is copied out and then returned to the engine's allocator; a null blob leaves the
    // id empty.
    if (blob != nullptr) {
      id.bytes.assign(blob->data, blob->data + blob->size);
      ::FwpmFreeMemory0(reinterpret_cast<void**>(&blob));
    }
    return id;
  }
};

}  // namespace

// Each call creates a new engine object; sessions are opened from it with open_session.
std::shared_ptr<FilterEngine> make_system_filter_engine() { return std::make_shared<WfpFilterEngine>(); }

}  // namespace qor::platform
