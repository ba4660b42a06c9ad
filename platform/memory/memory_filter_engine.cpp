/*
 * Keeps sublayers and filters in vectors inside MemoryFilterEngine, behind one mutex, and hands
 * out MemoryFilterSession objects that edit them. Every call from the engine or a session is
 * logged in calls_ and checked against the planned failures; a call that passes the plan can still
 * be refused by the store for a missing or duplicate key, and its log entry is then turned to
 * failed. open_sessions_ counts sessions opened and not yet closed, whether they ended through
 * close or by being destroyed.
 */
#include "qor/platform/memory/memory_filter_engine.h"

#include <algorithm>
#include <cerrno>

namespace qor::platform::memory {
namespace {

// Return codes the store gives for objects it does not hold or holds already.
constexpr std::uint32_t kNotFoundCode = ENOENT;
constexpr std::uint32_t kAlreadyExistsCode = EEXIST;
constexpr std::uint32_t kSessionClosedCode = EBADF;

// Failures carry only a code, with an empty description.
EngineStatus failure(std::uint32_t code) { return std::unexpected(EngineFailure{.code = code, .description = {}}); }

}  // namespace

// A session over the engine's store; the store outlives it only as long as the engine does,
// which tests guarantee by keeping the engine.
class MemoryFilterSession final : public FilterSession {
 public:
  explicit MemoryFilterSession(MemoryFilterEngine& engine) : engine_(engine) {}
  // A session dropped without close still lowers the open count; a closed one is not counted
  // twice.
  ~MemoryFilterSession() override {
    if (open_) {
      std::lock_guard lock(engine_.mutex_);
      engine_.session_closed();
    }
  }

  EngineStatus add_sublayer(const SublayerDescription& sublayer) override {
    std::lock_guard lock(engine_.mutex_);
    if (auto entered = checked_enter(FilterEngineStep::add_sublayer, sublayer.display_name); !entered) return entered;
    // Keys are unique: a second sublayer with the same key is refused and logged as failed.
    if (find_sublayer(sublayer.key) != engine_.sublayers_.end()) return rejected(kAlreadyExistsCode);
    engine_.sublayers_.push_back(sublayer);
    return {};
  }

  EngineStatus add_filter(const FilterDescription& filter) override {
    std::lock_guard lock(engine_.mutex_);
    if (auto entered = checked_enter(FilterEngineStep::add_filter, filter.display_name); !entered) return entered;
    // A filter needs its sublayer to exist already, so adding in the wrong order fails with
    // kNotFoundCode.
    if (find_sublayer(filter.sublayer_key) == engine_.sublayers_.end()) return rejected(kNotFoundCode);
    if (find_filter(filter.key) != engine_.filters_.end()) return rejected(kAlreadyExistsCode);
    engine_.filters_.push_back(filter);
    return {};
  }

  EngineStatus delete_filter(const Guid& key) override {
    std::lock_guard lock(engine_.mutex_);
    if (auto entered = checked_enter(FilterEngineStep::delete_filter, key.to_string()); !entered) return entered;
    const auto found = find_filter(key);
    if (found == engine_.filters_.end()) return rejected(kNotFoundCode);
    // Erasing from the vector keeps the rest in the order they were added.
    engine_.filters_.erase(found);
    return {};
  }

  EngineStatus delete_sublayer(const Guid& key) override {
    std::lock_guard lock(engine_.mutex_);
    if (auto entered = checked_enter(FilterEngineStep::delete_sublayer, key.to_string()); !entered) return entered;
    const auto found = find_sublayer(key);
    if (found == engine_.sublayers_.end()) return rejected(kNotFoundCode);
    engine_.sublayers_.erase(found);
    return {};
  }

  EngineStatus close() override {
    std::lock_guard lock(engine_.mutex_);
    if (auto entered = checked_enter(FilterEngineStep::close_session, {}); !entered) return entered;
    open_ = false;
    engine_.session_closed();
    return {};
  }

 private:
  EngineStatus checked_enter(FilterEngineStep step, std::string subject) {
    // Calls on a closed session, a second close included, are logged as failed and fail with
    // kSessionClosedCode without using up a planned failure.
    if (!open_) {
      engine_.calls_.push_back({step, std::move(subject), false});
      return failure(kSessionClosedCode);
    }
    return engine_.enter(step, std::move(subject));
  }

  // A call that passed the failure plan but that the store refuses.
  EngineStatus rejected(std::uint32_t code) {
    // enter has just appended this call's entry, so back() is that entry.
    engine_.calls_.back().succeeded = false;
    return failure(code);
  }

  std::vector<SublayerDescription>::iterator find_sublayer(const Guid& key) {
    return std::ranges::find(engine_.sublayers_, key, &SublayerDescription::key);
  }
  std::vector<FilterDescription>::iterator find_filter(const Guid& key) {
    return std::ranges::find(engine_.filters_, key, &FilterDescription::key);
  }

  MemoryFilterEngine& engine_;
  bool open_ = true;
};

// occurrence counts calls of that step: with 2 the next call passes and the one after it fails;
// with 1 or less the next call fails.
void MemoryFilterEngine::fail(FilterEngineStep step, std::uint32_t code, int occurrence) {
  std::lock_guard lock(mutex_);
  planned_.push_back({step, code, occurrence});
}

void MemoryFilterEngine::add_interface(std::string alias, InterfaceId id) {
  std::lock_guard lock(mutex_);
  // A repeated alias replaces the earlier id.
  interfaces_[std::move(alias)] = id;
}

void MemoryFilterEngine::set_application_id(const std::filesystem::path& file, ApplicationId id) {
  std::lock_guard lock(mutex_);
  application_ids_[file] = std::move(id);
}

std::vector<SublayerDescription> MemoryFilterEngine::sublayers() const {
  std::lock_guard lock(mutex_);
  return sublayers_;
}

std::vector<FilterDescription> MemoryFilterEngine::filters() const {
  std::lock_guard lock(mutex_);
  return filters_;
}

std::vector<FilterEngineCall> MemoryFilterEngine::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

int MemoryFilterEngine::open_session_count() const {
  std::lock_guard lock(mutex_);
  return open_sessions_;
}

EngineResult<std::unique_ptr<FilterSession>> MemoryFilterEngine::open_session() {
  std::lock_guard lock(mutex_);
  // A planned failure stops the session from opening, so the count stays unchanged.
  if (auto entered = enter(FilterEngineStep::open_session, {}); !entered) return std::unexpected(entered.error());
  ++open_sessions_;
  return std::make_unique<MemoryFilterSession>(*this);
}

EngineResult<InterfaceId> MemoryFilterEngine::interface_id(std::string_view alias) {
  std::lock_guard lock(mutex_);
  if (auto entered = enter(FilterEngineStep::interface_id, std::string(alias)); !entered) {
    return std::unexpected(entered.error());
  }
  // std::less<> lets the map look up the string_view without building a string.
  const auto found = interfaces_.find(alias);
  if (found == interfaces_.end()) {
    calls_.back().succeeded = false;
    return std::unexpected(EngineFailure{.code = kUnknownInterfaceCode, .description = {}});
  }
  return found->second;
}

EngineResult<ApplicationId> MemoryFilterEngine::application_id(const std::filesystem::path& file) {
  std::lock_guard lock(mutex_);
  if (auto entered = enter(FilterEngineStep::application_id, file.string()); !entered) {
    return std::unexpected(entered.error());
  }
  if (const auto found = application_ids_.find(file); found != application_ids_.end()) return found->second;
  // A file with no id set gets the bytes of "app:" followed by its path, e.g. /usr/bin/x gives the
  // bytes of "app:/usr/bin/x".
  const std::string text = "app:" + file.string();
  return ApplicationId{.bytes = {text.begin(), text.end()}};
}

EngineStatus MemoryFilterEngine::enter(FilterEngineStep step, std::string subject) {
  calls_.push_back({step, std::move(subject), true});
  // Plans for this step are counted down in order until one reaches zero; that plan fires and is
  // removed, and plans after it are not counted down on this call.
  for (auto planned = planned_.begin(); planned != planned_.end(); ++planned) {
    // Example: fail(add_filter, c, 2) leaves remaining 2; the first add_filter drops it to 1 and
    // passes, and the second drops it to 0 and fails with c.
    if (planned->step != step || --planned->remaining > 0) continue;
    const std::uint32_t code = planned->code;
    planned_.erase(planned);
    calls_.back().succeeded = false;
    return failure(code);
  }
  return {};
}

// Callers hold mutex_.
void MemoryFilterEngine::session_closed() { --open_sessions_; }

}  // namespace qor::platform::memory
