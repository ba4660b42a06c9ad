#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::dev_backend {

// "Answer the next `remaining` requests of this path like this" (every one, until lifted, when
// `persistent`).
struct FaultRule {
  std::string path;
  std::optional<std::string> method;  // none: any method
  int remaining = 1;
  bool persistent = false;
  std::optional<int> status;  // none: only the delay, then the normal answer
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};
};

// Failures and delays that tests ask for, matched by exact path before the real handler runs.
class FaultInjector {
 public:
  void add(FaultRule rule);
  void clear();
  // Lifts the rules of one path.
  void clear(std::string_view path);
  // The first rule that matches, with one use taken off it.
  std::optional<FaultRule> take(std::string_view method, std::string_view path);
  std::vector<FaultRule> pending() const;

 private:
  mutable std::mutex mutex_;
  std::vector<FaultRule> rules_;
};

}  // namespace qor::dev_backend
