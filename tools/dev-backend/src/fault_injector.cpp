/*
 * Keeps the fault rules that tests ask for in one vector behind one mutex. Each member locks it,
 * so request threads and the admin side can add, clear and consume rules at the same time.
 */
#include "fault_injector.h"

#include <algorithm>

namespace qor::dev_backend {

void FaultInjector::add(FaultRule rule) {
  std::scoped_lock lock(mutex_);
  rules_.push_back(std::move(rule));
}

void FaultInjector::clear() {
  std::scoped_lock lock(mutex_);
  rules_.clear();
}

void FaultInjector::clear(std::string_view path) {
  std::scoped_lock lock(mutex_);
  std::erase_if(rules_, [&](const FaultRule& rule) { return rule.path == path; });
}

std::optional<FaultRule> FaultInjector::take(std::string_view method, std::string_view path) {
  std::scoped_lock lock(mutex_);
  // Rules are tried in the order they were added, and the path must match exactly.
  const auto it = std::ranges::find_if(rules_, [&](const FaultRule& rule) {
    return rule.path == path && (!rule.method || *rule.method == method);
  });
  if (it == rules_.end()) return std::nullopt;
  FaultRule taken = *it;
  // The copy is made before the count drops, so the caller gets the rule as it matched. A rule
  // with remaining 1 is removed at its first use, and so is one added with 0 or less.
  if (!it->persistent && --it->remaining <= 0) rules_.erase(it);
  return taken;
}

std::vector<FaultRule> FaultInjector::pending() const {
  std::scoped_lock lock(mutex_);
  return rules_;
}

}  // namespace qor::dev_backend
