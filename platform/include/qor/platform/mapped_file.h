#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <utility>

#include "qor/error.h"

namespace qor::platform {

// A whole file mapped into memory for reading. Its pages are the file's own (paged in from the
// page cache as they are read, and dropped by the system when memory is short), so even a large
// file costs the program almost none of its own memory. Unmapped on destruction.
class ReadOnlyMapping {
 public:
  // An empty file maps to no bytes.
  static Result<ReadOnlyMapping> open(const std::filesystem::path& file);

  ReadOnlyMapping(ReadOnlyMapping&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ReadOnlyMapping& operator=(ReadOnlyMapping&& other) noexcept {
    if (this != &other) {
      unmap();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ReadOnlyMapping(const ReadOnlyMapping&) = delete;
  ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;
  ~ReadOnlyMapping() { unmap(); }

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  ReadOnlyMapping(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Releases the view, if any, and leaves the object empty.
  void unmap();

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qor::platform
