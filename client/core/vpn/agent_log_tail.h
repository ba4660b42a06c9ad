#pragma once

#include <QString>
#include <filesystem>

namespace qor::client {

// The end of the agent's newest daily log file ("agent.log.YYYY-MM-DD", UTC dates), for the message
// shown when the agent does not start.
class AgentLogTail {
 public:
  static constexpr int kLines = 40;

  explicit AgentLogTail(std::filesystem::path logFolder) : _folder(std::move(logFolder)) {}

  // Its last 40 lines joined with "\n", or a parenthesised note when there is none or it is unreadable.
  QString read() const;

 private:
  std::filesystem::path _folder;
};

}  // namespace qor::client
