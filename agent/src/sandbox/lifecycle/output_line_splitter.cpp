/*
 * Gathers bytes in partial_ until a line feed, then completes the line. Once partial_ passes
 * kMaxLineBytes it is cut back, and skipping_ drops further pieces until the next line feed.
 * complete_line strips one trailing \r, checks UTF-8 and moves the line out. A failure sets
 * failed_, after which feed and finish return nothing.
 */
#include "sandbox/lifecycle/output_line_splitter.h"

#include "qor/text.h"

namespace qor::agent::sandbox {
namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 character.
void cut_at_character(std::string& text, std::size_t limit) {
  if (text.size() <= limit) return;
  std::size_t end = limit;
  while (end > 0 && is_continuation_byte(text[end])) --end;
  text.resize(end);
}

}  // namespace

bool OutputLineSplitter::complete_line(std::vector<std::string>& lines) {
  // Only one \r goes: "a\r\r\n" gives "a\r".
  if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
  if (!is_valid_utf8(partial_)) return false;
  lines.push_back(std::move(partial_));
  // A moved-from string is not guaranteed empty, so it is cleared before the next line.
  partial_.clear();
  return true;
}

std::vector<std::string> OutputLineSplitter::feed(std::string_view bytes) {
  std::vector<std::string> lines;
  if (failed_) return lines;
  while (!bytes.empty()) {
    const std::size_t line_feed = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, line_feed);
    if (!skipping_) partial_.append(piece);
    // Checked after the append, so any piece is taken and then cut: 65530 bytes plus a 10-byte
    // piece gives 65540, cut back to at most 65536.
    if (partial_.size() > kMaxLineBytes) {
      cut_at_character(partial_, kMaxLineBytes);
      skipping_ = true;
    }
    if (line_feed == std::string_view::npos) break;
    bytes.remove_prefix(line_feed + 1);
    // The line feed ends the over-long line; it is still emitted in its cut form, and the next
    // line is read in full.
    skipping_ = false;
    if (!complete_line(lines)) {
      failed_ = true;
      break;
    }
  }
  return lines;
}

std::optional<std::string> OutputLineSplitter::finish() {
  if (failed_ || partial_.empty()) return std::nullopt;
  std::vector<std::string> lines;
  if (!complete_line(lines)) {
    failed_ = true;
    return std::nullopt;
  }
  // complete_line pushed exactly one line here.
  return std::move(lines.front());
}

}  // namespace qor::agent::sandbox
