#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>

#include "ipc/client_connection.h"
#include "ipc/readiness.h"
#include "qor/error.h"
#include "qor/platform/pipe_endpoint.h"
#include "runtime/shutdown_signal.h"

namespace qor::agent::ipc {

// Keeps the pipe open for clients and serves each accepted client in its own task. Connection
// tasks are not tracked: they end with their clients or with the runtime.
class PipeListener {
 public:
  // Claims the pipe: fails when it cannot be created, also when another agent serves it. Clients
  // may connect from now on; they are accepted once run() starts.
  static Result<PipeListener> open(const asio::any_io_executor& executor, const std::filesystem::path& pipe_path,
                                   ConnectionServices services, std::shared_ptr<ShutdownSignal> shutdown);

  // Runs until the shutdown signal (success) or until the pipe fails. `readiness`, when given,
  // is told at once: the pipe exists.
  asio::awaitable<Status> run(ReadinessSender* readiness);

 private:
  PipeListener(platform::PipeEndpoint endpoint, ConnectionServices services, std::shared_ptr<ShutdownSignal> shutdown)
      : endpoint_(std::move(endpoint)), services_(std::move(services)), shutdown_(std::move(shutdown)) {}

  platform::PipeEndpoint endpoint_;
  ConnectionServices services_;
  std::shared_ptr<ShutdownSignal> shutdown_;
};

}  // namespace qor::agent::ipc
