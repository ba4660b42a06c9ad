/*
 * Reports what this process holds right now. Resident memory and thread count come from
 * /proc/self/status, open descriptors from counting /proc/self/fd, and heap in use from mallinfo2.
 * printFootprint writes them as one row.
 */
#include "process_footprint.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qor::bench {

Footprint footprint() {
  Footprint now;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // Values are in kB; atol skips the spaces after the colon and stops at " kB".
    if (line.starts_with("VmRSS:")) now.rssKiB = std::atol(line.c_str() + 6);
    if (line.starts_with("Threads:")) now.threads = std::atol(line.c_str() + 8);
  }
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++now.openFiles;
  // uordblks is in bytes, so it is divided by 1024 to give KiB.
  now.heapKiB = static_cast<long>(mallinfo2().uordblks / 1024);
  return now;
}

void printFootprint(const char* when, const Footprint& value) {
  std::printf("  %-6s RSS %7ld KiB   heap in use %7ld KiB   threads %3ld   open fds %3ld\n", when, value.rssKiB,
              value.heapKiB, value.threads, value.openFiles);
}

}  // namespace qor::bench
