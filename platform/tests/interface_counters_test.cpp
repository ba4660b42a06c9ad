#include <gtest/gtest.h>

#include <fstream>

#include "qor/platform/interface_counters.h"
#include "qor/platform/linux/sysfs_interface_counters.h"
#include "temp_dir.h"

namespace qor::platform {
namespace {

using linux_impl::is_interface_name;
using linux_impl::read_sysfs_interface_counters;

class SysfsCountersTest : public ::testing::Test {
 protected:
  void write_counter(const std::string& interface, const std::string& file, const std::string& text) {
    const auto folder = dir.path() / "net" / interface / "statistics";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / file) << text;
  }

  std::filesystem::path net() const { return dir.path() / "net"; }

  testing::TempDir dir;
};

TEST_F(SysfsCountersTest, ReadsBothCountersOfTheNamedInterface) {
  write_counter("qor-tun-0a1b2c", "tx_bytes", "1234\n");
  // 18446744073709551615 is the largest 64-bit unsigned value, so the received counter must parse
  // without overflow.
  write_counter("qor-tun-0a1b2c", "rx_bytes", "18446744073709551615\n");
  const auto counters = read_sysfs_interface_counters(net(), "qor-tun-0a1b2c");
  ASSERT_TRUE(counters) << counters.error().chain_text();
  EXPECT_EQ(*counters, (InterfaceCounters{.sent_bytes = 1234, .received_bytes = 18446744073709551615u}));
}

TEST_F(SysfsCountersTest, AMissingInterfaceOrAnUnreadableCounterIsAFailureThatSaysWhich) {
  // Only tx_bytes exists, so the failure names rx_bytes; with "gone" failing on tx_bytes, this
  // shows tx_bytes is read first.
  write_counter("half", "tx_bytes", "5\n");
  // Text after the digits makes the whole counter unreadable, rather than yielding 12.
  write_counter("garbled", "tx_bytes", "12 bytes\n");
  write_counter("garbled", "rx_bytes", "1\n");
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"gone", "read " + (net() / "gone/statistics/tx_bytes").string() + ": No such file or directory"},
      {"half", "read " + (net() / "half/statistics/rx_bytes").string() + ": No such file or directory"},
      {"garbled", (net() / "garbled/statistics/tx_bytes").string() + " holds no counter"},
  };
  for (const auto& c : cases) {
    const auto counters = read_sysfs_interface_counters(net(), c.name);
    ASSERT_FALSE(counters) << c.name;
    EXPECT_EQ(counters.error().chain_text(), c.expected);
  }
}

TEST_F(SysfsCountersTest, NamesThatCouldLeaveTheInterfaceFolderAreRefusedUnread) {
  // Counters in the folder above, where ".." would lead: a name that got through would be read.
  write_counter("..", "tx_bytes", "1\n");
  write_counter("..", "rx_bytes", "1\n");
  // Refused: empty and dot names, slashes, a colon, whitespace, an embedded NUL, control and
  // non-ASCII bytes, and a 16-character name. The 15-character name below passes.
  for (const std::string& name : std::vector<std::string>{"", ".", "..", "../net/lo", "a/b", "/etc", "qor:0", "qor tun", "qor\ttun", "tun\n", std::string("t\0x", 3),
        "0123456789abcdef", "\x01tun", "t\xc3\xa9st", "~\x7f"}) {
    EXPECT_FALSE(is_interface_name(name)) << name;
    const auto counters = read_sysfs_interface_counters(net(), name);
    ASSERT_FALSE(counters) << name;
    EXPECT_TRUE(counters.error().chain_text().starts_with("not an interface name: \"")) << counters.error().chain_text();
  }
  for (const std::string name : {"qor-tun-0a1b2c", "0123456789abcde", "lo", "eth0.100", "wg_0", "~"}) {
    EXPECT_TRUE(is_interface_name(name)) << name;
  }
  // Bytes outside printable ASCII, here 0x01 and 0xff, show as '?' in the message.
  EXPECT_EQ(read_sysfs_interface_counters(net(), "t\x01\xff").error().chain_text(), "not an interface name: \"t??\"");
}

TEST(InterfaceCountersTest, TheLoopbackOfThisSystemHasCounters) {
  // Every network namespace has one.
  const auto counters = read_interface_counters("lo");
  EXPECT_TRUE(counters) << counters.error().chain_text();
}

}  // namespace
}  // namespace qor::platform
