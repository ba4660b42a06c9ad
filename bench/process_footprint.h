#pragma once

namespace qor::bench {

// What this process holds now, from /proc and the allocator.
struct Footprint {
  long rssKiB = 0;
  long heapKiB = 0;  // allocated and not freed
  long threads = 0;
  long openFiles = 0;
};

Footprint footprint();
void printFootprint(const char* when, const Footprint& value);

}  // namespace qor::bench
