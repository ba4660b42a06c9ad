#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>

#include "qor/platform/child_process.h"
#include "sandbox/lifecycle/output_ring.h"

namespace qor::agent::sandbox {

// Copies one output stream of the tunnel program into `ring` line by line, each line behind `prefix`
// ("[out] " or "[err] "). Ends silently when the stream ends or fails; a line that is not valid UTF-8
// counts as a failure.
asio::awaitable<void> copy_output_lines(platform::ProcessOutputStream stream, std::string prefix,
                                        std::shared_ptr<OutputRing> ring);

}  // namespace qor::agent::sandbox
