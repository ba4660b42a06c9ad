#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace qor::client {

// A button on a transient message.
struct MessageAction {
  QString label{};
  std::function<void()> run{};
};

// One message for the app-wide message area: a line of text at the bottom of the window that goes
// away by itself after its display time, or stays until dismissed when it has none.
struct TransientMessage {
  static constexpr std::chrono::milliseconds kDefaultDuration{4000};

  QString text{};
  std::optional<std::chrono::milliseconds> duration = kDefaultDuration;
  // A small spinner before the text, for work in progress.
  bool spinner = false;
  std::optional<MessageAction> action{};
};

}  // namespace qor::client
