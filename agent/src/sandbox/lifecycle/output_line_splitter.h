#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qor::agent::sandbox {

// Cuts the tunnel program's output into lines: a line ends at "\n", and a "\r" right before it goes
// too. A line that is not valid UTF-8 ends the stream for good. A line longer than the cap is cut at
// the cap (at a character boundary) and the rest of it, up to its "\n", is dropped, so a program that
// never ends its line cannot make the agent hold unbounded data.
class OutputLineSplitter {
 public:
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;

  // The lines completed by `bytes`, in order, up to the first line that is not valid UTF-8.
  std::vector<std::string> feed(std::string_view bytes);

  // True once a line was not valid UTF-8: the stream counts as failed and gives no more lines.
  bool failed() const { return failed_; }

  // The last line when the stream ended without a "\n" after it.
  std::optional<std::string> finish();

 private:
  // False when the line is not valid UTF-8.
  bool complete_line(std::vector<std::string>& lines);

  std::string partial_;
  bool skipping_ = false;  // inside the dropped rest of an over-long line
  bool failed_ = false;
};

}  // namespace qor::agent::sandbox
