/*
 * Tests for the agent's tunnel-configuration helpers, each run against its own temporary folder.
 * The fixture points PROGRAMDATA at that folder, so every AgentPaths location resolves inside it.
 * The tests cover where the paths lead, how write_config lays out, protects and durably replaces
 * the file, how its errors read, what profile_hash is computed over, and which inbound
 * read_tun_interface_name picks.
 */
#include "sandbox/config/tunnel_config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qor/sha256.h"
#include "sandbox/config/agent_paths.h"
#include "sync_recorder.h"
#include "temp_dir.h"

namespace qor::agent::config {
namespace {

class TunnelConfigTest : public ::testing::Test {
 protected:
  // The third argument 1 overwrites any inherited value, so paths never leak into the real data
  // folder; TearDown removes it again so the next test starts from the fallback.
  void SetUp() override { ::setenv("PROGRAMDATA", dir_.path().c_str(), 1); }
  void TearDown() override { ::unsetenv("PROGRAMDATA"); }

  static std::string read(const std::filesystem::path& path) {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }
  static void write_file(const std::string& text) {
    // ofstream does not create folders, so the runtime folder is made first; the text goes in raw,
    // bypassing write_config, so malformed content can be planted.
    std::filesystem::create_directories(AgentPaths::runtime_folder());
    std::ofstream(AgentPaths::config_file()) << text;
  }

  testing::TempDir dir_;
};

TEST_F(TunnelConfigTest, PathsFollowProgramData) {
  EXPECT_EQ(AgentPaths::config_file(), dir_.path() / "QOR" / "runtime" / "config.json");
  EXPECT_EQ(AgentPaths::log_folder(), dir_.path() / "QOR" / "logs");
  ::unsetenv("PROGRAMDATA");
  // With PROGRAMDATA unset, the paths fall back to /var/lib/QOR.
  EXPECT_EQ(AgentPaths::config_file(), "/var/lib/QOR/runtime/config.json");
  ::setenv("PROGRAMDATA", "\xff\xfe", 1);  // not UTF-8
  // A value that is not usable as a path is treated like an unset one and gets the same fallback.
  EXPECT_EQ(AgentPaths::data_folder(), "/var/lib/QOR");
}

TEST_F(TunnelConfigTest, WritesTheProfileSortedAndIndentedForTheServiceOnly) {
  // Keys are given out of order so the written text shows they get sorted.
  const auto profile = nlohmann::json::parse(R"({"outbounds":[{"type":"direct"}],"inbounds":[],"log":{}})");
  ASSERT_TRUE(write_config(profile));
  // Expected output: keys sorted, two-space indent, and no trailing newline.
  EXPECT_EQ(read(AgentPaths::config_file()),
            "{\n  \"inbounds\": [],\n  \"log\": {},\n  \"outbounds\": [\n    {\n      \"type\": \"direct\"\n    }\n  ]\n}");
  struct stat info {};
  ::stat(AgentPaths::config_file().c_str(), &info);
  // The file is readable only by its owner (0600) and the folder only enterable by its owner
  // (0700).
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ::stat(AgentPaths::runtime_folder().c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // After a successful write, the temporary file no longer exists, because it was renamed onto
  // config.json.
  EXPECT_FALSE(std::filesystem::exists(AgentPaths::temporary_config_file()));

  ASSERT_TRUE(write_config(nullptr));  // any value is written; the tunnel program judges it
  EXPECT_EQ(read(AgentPaths::config_file()), "null");
}

TEST_F(TunnelConfigTest, TheNewFileIsOnDiskBeforeItReplacesTheOldOne) {
  // A crash right after the rename must not leave an empty configuration behind.
  ASSERT_TRUE(write_config(nlohmann::json::object()));
  // Created after the first write, so the expected events are only those of the second write.
  const testing::SyncRecorder recorder;
  ASSERT_TRUE(write_config(nlohmann::json{{"log", {}}}));
  const std::string folder = AgentPaths::runtime_folder().string();
  const std::string temporary = AgentPaths::temporary_config_file().string();
  // The data is flushed before the rename, and the folder is flushed after it, so that the rename
  // itself is also on disk.
  EXPECT_EQ(recorder.events(), (std::vector<std::string>{"fsync " + temporary,
                                                         "rename " + temporary + " -> " + folder + "/config.json",
                                                         "fsync " + folder}));
}

TEST_F(TunnelConfigTest, FailuresCarryTheirContext) {
  std::filesystem::create_directories(dir_.path() / "QOR");
  // A regular file where the runtime folder belongs makes directory creation fail with ENOTDIR.
  std::ofstream(dir_.path() / "QOR" / "runtime") << "a file in the way";
  auto written = write_config(nlohmann::json::object());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().chain_text(),
            "write_config: create_dir_all " + AgentPaths::runtime_folder().string() + ": Not a directory");

  std::filesystem::remove(dir_.path() / "QOR" / "runtime");
  // A non-empty directory at the config path lets the temporary file be written but makes the
  // rename fail with EISDIR.
  std::filesystem::create_directories(AgentPaths::config_file() / "occupied");
  written = write_config(nlohmann::json::object());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().chain_text(), "write_config: rename " + AgentPaths::temporary_config_file().string() +
                                              " -> " + AgentPaths::config_file().string() + ": Is a directory");
}

TEST_F(TunnelConfigTest, ProfileHashIsOverTheCompactSortedForm) {
  const auto profile = nlohmann::json::parse(R"({"b":1,"a":[true,null]})");
  // The hash is the SHA-256 of the compact dump with keys sorted, so key order and whitespace in
  // the source do not change it.
  EXPECT_EQ(profile_hash(profile), sha256_hex(R"({"a":[true,null],"b":1})"));
  EXPECT_EQ(profile_hash(profile), profile_hash(nlohmann::json::parse("{ \"a\" : [ true , null ] ,\n \"b\" : 1 }")));
  // Changing one value does change it.
  EXPECT_NE(profile_hash(profile), profile_hash(nlohmann::json::parse(R"({"b":2,"a":[true,null]})")));
}

TEST_F(TunnelConfigTest, ReadsTheFirstTunInterfaceName) {
  EXPECT_EQ(read_tun_interface_name(), std::nullopt);  // no file yet
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  // In order, the cases check the following: a tun inbound without interface_name is passed over
  // for a later one; other entries are non-objects, an upper-case "TUN" or a non-string name;
  // inbounds is not an array; there is text after the JSON; the top level is an array; and the
  // name is not valid UTF-8.
  const Case cases[] = {
      {R"({"inbounds":[{"type":"mixed"},{"type":"tun"},{"type":"tun","interface_name":"qor-tun-0a1b2c"}]})",
       "qor-tun-0a1b2c"},
      {R"({"inbounds":[7,{"type":"TUN","interface_name":"x"},{"type":"tun","interface_name":5}]})", std::nullopt},
      {R"({"inbounds":{"type":"tun","interface_name":"x"}})", std::nullopt},
      {R"({"inbounds":[{"type":"tun","interface_name":"x"}]} trailing)", std::nullopt},
      {R"([{"type":"tun","interface_name":"x"}])", std::nullopt},
      {"{\"inbounds\":[{\"type\":\"tun\",\"interface_name\":\"\xff\"}]}", std::nullopt},
  };
  for (const Case& c : cases) {
    write_file(c.text);
    // The case text is printed on failure to show which one broke.
    EXPECT_EQ(read_tun_interface_name(), c.name) << c.text;
  }
}

}  // namespace
}  // namespace qor::agent::config
