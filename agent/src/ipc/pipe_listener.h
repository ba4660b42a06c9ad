#pragma once

#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>

#include "ipc/client_connection.h"
#include "ipc/readiness.h"
#include "qor/error.h"
#include "runtime/shutdown_signal.h"

namespace qor::agent::ipc {

// Keeps the pipe open for clients and serves each accepted client in its own task. Connection
// tasks are not tracked: they end with their clients or with the runtime.
class PipeListener {
 public:
  PipeListener(std::filesystem::path pipe_path, ConnectionServices services, std::shared_ptr<ShutdownSignal> shutdown)
      : pipe_path_(std::move(pipe_path)), services_(std::move(services)), shutdown_(std::move(shutdown)) {}

  // Runs until the shutdown signal (success) or until the pipe cannot be created (failure).
  // `readiness`, when given, is told once the pipe exists; on failure it is left unsent for the
  // caller to drop once it has reported the failure.
  asio::awaitable<Status> run(ReadinessSender* readiness);

 private:
  std::filesystem::path pipe_path_;
  ConnectionServices services_;
  std::shared_ptr<ShutdownSignal> shutdown_;
};

}  // namespace qor::agent::ipc
