/*
 * Wraps one filter engine session that owns a private sublayer and the filters added to it,
 * keeping their keys so they can be removed. open creates the session and the sublayer, and
 * add_filter records a key only after the engine accepts the filter. Undoing runs delete_filters,
 * then close, in that order. The destructor runs the same two steps, so an object that was moved
 * from or already closed does nothing.
 */
#include "wfp/engine/wfp_engine.h"

#include <utility>

#include "wfp/engine/engine_error.h"
#include "wfp/wfp_log.h"

namespace qor::agent::wfp {
namespace {

// The failure of the call `what` ends in " rc=" or ", rc="; the code follows.
Error call_error(std::string what, const platform::EngineFailure& failure) {
  // The code is appended directly after `what`: "FwpmEngineOpen0 failed, rc=" with code 5 gives
  // "FwpmEngineOpen0 failed, rc=0x5".
  return engine_error(std::move(what) + rc_text(failure.code), failure);
}

}  // namespace

Result<WfpEngine> WfpEngine::open(platform::FilterEngine& engine) {
  auto session = engine.open_session();
  // Without a session there is nothing to undo, so the failure is returned as it is.
  if (!session) return fail(call_error("FwpmEngineOpen0 failed, rc=", session.error()));

  // Each open picks a fresh random sublayer key, so two engines alive at once, such as an old and
  // a new kill switch during a rebuild, each get a sublayer of their own.
  WfpEngine opened(std::move(*session), platform::random_guid_v4());
  const platform::SublayerDescription sublayer{
      .key = opened.sublayer_key_, .display_name = std::string(kSublayerName), .weight = kSublayerWeight};
  if (auto added = opened.session_->add_sublayer(sublayer); !added) {
    // sublayer_added_ is still false here, so close only ends the session and does not try to
    // delete a sublayer that never went in.
    opened.close();
    return fail(call_error("FwpmSubLayerAdd0 failed, rc=", added.error()));
  }
  // Set only after the add succeeded; close relies on it to decide whether a sublayer delete is
  // owed.
  opened.sublayer_added_ = true;
  kEngineLog.info("WFP engine opened, sublayer_key={}", opened.sublayer_key_.to_string());
  return opened;
}

WfpEngine& WfpEngine::operator=(WfpEngine&& other) noexcept {
  if (this != &other) {
    // The current session is released before the other one's is taken over.
    close();
    session_ = std::move(other.session_);
    sublayer_key_ = other.sublayer_key_;
    // exchange leaves `other` with no sublayer flag and no filter keys. Its destructor therefore
    // deletes neither the sublayer nor the filters now owned here, and its session_ is already
    // empty after the move.
    sublayer_added_ = std::exchange(other.sublayer_added_, false);
    filter_keys_ = std::exchange(other.filter_keys_, {});
  }
  return *this;
}

WfpEngine::~WfpEngine() {
  // Filters go first, so the sublayer is empty by the time its delete is issued.
  delete_filters();
  close();
}

Status WfpEngine::add_filter(const FilterSpec& spec) {
  const platform::FilterDescription filter{.key = platform::random_guid_v4(),
                                           .display_name = spec.display_name,
                                           .sublayer_key = sublayer_key_,
                                           .layer = spec.layer,
                                           .action = spec.action,
                                           .weight = spec.weight,
                                           .conditions = spec.conditions};
  if (auto added = session_->add_filter(filter); !added) {
    return fail(call_error("FwpmFilterAdd0(" + spec.display_name + ") rc=", added.error()));
  }
  // Only accepted filters are recorded, so delete_filters never tries a key the engine refused.
  filter_keys_.push_back(filter.key);
  return {};
}

void WfpEngine::delete_filters() {
  if (!session_) return;
  // exchange empties the list before the loop. A second call, such as the destructor after an
  // explicit delete_filters, finds nothing to delete. Keys whose delete failed are dropped as well
  // and never retried.
  for (const platform::Guid& key : std::exchange(filter_keys_, {})) {
    if (auto deleted = session_->delete_filter(key); !deleted) {
      kEngineLog.debug("{}",
                       call_error("FwpmFilterDeleteByKey0(" + key.to_string() + ") rc=", deleted.error()).chain_text());
    }
  }
}

void WfpEngine::close() {
  if (!session_) return;
  // exchange clears the flag before the attempt, so the sublayer delete is tried only once, even
  // if it fails.
  if (std::exchange(sublayer_added_, false)) {
    if (auto deleted = session_->delete_sublayer(sublayer_key_); !deleted) {
      kEngineLog.warn("{}", call_error("FwpmSubLayerDeleteByKey0 rc=", deleted.error()).chain_text());
    }
  }
  if (auto closed = session_->close(); !closed) {
    kEngineLog.warn("{}", call_error("FwpmEngineClose0 rc=", closed.error()).chain_text());
  }
  // The session is released even when close reported an error, which turns later close and
  // delete_filters calls into no-ops.
  session_.reset();
}

}  // namespace qor::agent::wfp
