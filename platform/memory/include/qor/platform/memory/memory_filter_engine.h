#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "qor/platform/filter_engine.h"

namespace qor::platform::memory {

// The engine calls a test can make fail.
enum class FilterEngineStep {
  open_session,
  add_sublayer,
  add_filter,
  delete_filter,
  delete_sublayer,
  close_session,
  interface_id,
  application_id,
};

// One call the engine received, in the order received.
struct FilterEngineCall {
  FilterEngineStep step;
  std::string subject;  // display name, key, alias or path; empty for session calls
  bool succeeded = false;
};

// A filter engine that keeps its objects in memory, so tests can read back exactly what was
// installed and in which order, and can make any single call fail with a chosen return code.
// Safe to use from several threads.
class MemoryFilterEngine final : public FilterEngine {
 public:
  // The return code of a lookup of an alias no interface carries.
  static constexpr std::uint32_t kUnknownInterfaceCode = 0x13;

  // Makes the `occurrence`-th next call of `step` (1 = the very next one) fail with `code`.
  void fail(FilterEngineStep step, std::uint32_t code, int occurrence = 1);
  void add_interface(std::string alias, InterfaceId id);
  // Replaces the application id the engine reports for `file` (by default "app:" + the path).
  void set_application_id(const std::filesystem::path& file, ApplicationId id);

  std::vector<SublayerDescription> sublayers() const;
  // The filters in force, in the order they were added.
  std::vector<FilterDescription> filters() const;
  std::vector<FilterEngineCall> calls() const;
  int open_session_count() const;

  EngineResult<std::unique_ptr<FilterSession>> open_session() override;
  EngineResult<InterfaceId> interface_id(std::string_view alias) override;
  EngineResult<ApplicationId> application_id(const std::filesystem::path& file) override;

 private:
  friend class MemoryFilterSession;

  struct PlannedFailure {
    FilterEngineStep step;
    std::uint32_t code;
    int remaining;
  };

  // Records the call and tells whether a planned failure hits it. Callers hold mutex_.
  EngineStatus enter(FilterEngineStep step, std::string subject);
  void session_closed();

  mutable std::mutex mutex_;
  std::vector<PlannedFailure> planned_;
  std::vector<FilterEngineCall> calls_;
  std::map<std::string, InterfaceId, std::less<>> interfaces_;
  std::map<std::filesystem::path, ApplicationId> application_ids_;
  std::vector<SublayerDescription> sublayers_;
  std::vector<FilterDescription> filters_;
  int open_sessions_ = 0;
};

}  // namespace qor::platform::memory
