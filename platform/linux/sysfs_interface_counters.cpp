/*
 * Reads an interface's sent and received byte counters from its sysfs statistics files. The name
 * is checked first, so it stays a single path component below the given folder. Each counter file
 * is read with a 32-byte cap, one trailing line feed is stripped, and the rest must parse as a
 * whole unsigned 64-bit decimal.
 */
#include "qor/platform/linux/sysfs_interface_counters.h"

#include <charconv>

#include "qor/platform/file.h"

namespace qor::platform::linux_impl {
namespace {

// IFNAMSIZ less the terminating zero.
constexpr std::size_t kMaxInterfaceName = 15;
// A counter is at most 20 digits and a line feed.
constexpr std::size_t kMaxCounterFile = 32;

Result<std::uint64_t> read_counter(const std::filesystem::path& file) {
  auto text = read_small_file(file, kMaxCounterFile);
  if (!text) return fail(std::move(text.error()).context("read " + file.string()));
  std::string_view digits = *text;
  // Only one trailing line feed is removed; any other whitespace makes the parse fail.
  if (digits.ends_with('\n')) digits.remove_suffix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Empty text, non-digits, trailing bytes or a value above 18446744073709551615 all fail.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return fail(file.string() + " holds no counter");
  }
  return value;
}

// The refused name for an error message, each byte outside printable ASCII shown as '?'.
std::string printable(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    if (c < ' ' || c > '~') c = '?';
  }
  return shown;
}

}  // namespace

bool is_interface_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxInterfaceName || name == "." || name == "..") return false;
  for (const char c : name) {
    // Rejecting '/' as well as "." and ".." keeps the name to one component under the folder;
    // spaces, controls and ':' are refused too.
    if (c <= ' ' || c > '~' || c == '/' || c == ':') return false;
  }
  return true;
}

Result<InterfaceCounters> read_sysfs_interface_counters(const std::filesystem::path& net_class_folder,
                                                        std::string_view name) {
  if (!is_interface_name(name)) return fail("not an interface name: \"" + printable(name) + "\"");
  const auto statistics = net_class_folder / name / "statistics";
  // tx_bytes is read first; if it fails, rx_bytes is not read.
  auto sent = read_counter(statistics / "tx_bytes");
  if (!sent) return fail(std::move(sent.error()));
  auto received = read_counter(statistics / "rx_bytes");
  if (!received) return fail(std::move(received.error()));
  return InterfaceCounters{.sent_bytes = *sent, .received_bytes = *received};
}

}  // namespace qor::platform::linux_impl

namespace qor::platform {

Result<InterfaceCounters> read_interface_counters(std::string_view name) {
  return linux_impl::read_sysfs_interface_counters(linux_impl::kSysClassNet, name);
}

}  // namespace qor::platform
