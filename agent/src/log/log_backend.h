#pragma once

#include <memory>

#include "log/log_filter.h"
#include "log/log_sink.h"

namespace qor::log {

// Installs the process's one log destination and filter (logging is process-wide by nature).
// Until something is installed, nothing is logged.
void install(LogFilter filter, std::shared_ptr<LogSink> sink);

// Writes out pending records and detaches the destination.
void shutdown();

}  // namespace qor::log
