/*
 * Reads a whole file in binary mode up to a byte limit. It fails with errno when the file cannot
 * be opened or read, and with a message when the file is larger than the limit.
 */
#include <cerrno>
#include <fstream>

#include "qor/platform/file.h"

namespace qor::platform {

Result<std::string> read_small_file(const std::filesystem::path& file, std::size_t limit) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(Error::from_errno(errno));
  // Reading one byte more than the limit shows whether the file exceeds it: with limit 10, reading
  // 11 bytes means refusal.
  std::string text(limit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return fail(Error::from_errno(errno));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > limit) return fail("larger than " + std::to_string(limit) + " bytes");
  return text;
}

}  // namespace qor::platform
