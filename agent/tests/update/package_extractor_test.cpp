/*
 * Tests for the update package extractor: which zip entry names count as safe, and what extraction
 * does with a crafted archive. An archive mixing safe and unsafe names is built with
 * ReleaseArchive, patched by hand to hold a NUL in one name, and extracted into a staging folder
 * nested inside a temporary root. The test then checks the written files and their execute bits,
 * that nothing landed outside staging, and the order of the skip warnings. A last test checks the
 * error prefix for bytes that are not a zip.
 */
#include "update/package_extractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>

#include "log/log_backend.h"
#include "release_archive.h"
#include "update_test_support.h"

namespace qor::agent::update {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Backslash counts as a separator, and ".." is allowed only while it stays inside the target. A
// leading slash or backslash, a drive prefix, or an embedded NUL makes a name unsafe.
TEST(PackageExtractorTest, EntryNameSafety) {
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"qor_client", true},
      {"agent/QOR.Agent", true},
      {"agent\\QOR.Agent", true},
      {"a/../b", true},
      {"./a", true},
      {"folder/", true},
      {"../x", false},
      {"..\\x", false},
      {"a/../../x", false},
      {"a\\..\\..\\x", false},
      {"/etc/x", false},
      {"\\x", false},
      {"C:x", false},
      {"c:\\x", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_entry_name(c.name), c.safe) << c.name;
}

TEST(PackageExtractorTest, UnpacksSafeEntriesAndSkipsUnsafeOnesWithAWarning) {
  testing::CapturedLog log;
  testing::TempFolder root;
  // Staging sits two levels deep, so "../escape" would land at root/update/escape, which is
  // checked for below.
  const auto staging = root.path() / "update" / "staging";
  std::filesystem::create_directories(staging);

  release::ReleaseArchive archive;
  ASSERT_TRUE(archive.add("../escape", bytes("x")));
  // Only this entry is added with the extra true, and it is the one expected to keep owner execute
  // permission.
  ASSERT_TRUE(archive.add("qor_client", bytes("client"), true));
  ASSERT_TRUE(archive.add("/etc/escape", bytes("x")));
  ASSERT_TRUE(archive.add("agent\\QOR.Agent", bytes("agent")));
  ASSERT_TRUE(archive.add("C:escape", bytes("x")));
  ASSERT_TRUE(archive.add("aNULb", bytes("x")));
  // A name ending in a slash is a directory entry with no data.
  ASSERT_TRUE(archive.add("empty/", {}));
  ASSERT_TRUE(archive.add("a/../b.txt", bytes("b")));
  auto package = archive.finish().value();
  // libzip cannot write a NUL into a name; put it there by hand (local and central headers).
  const std::string marker = "aNULb";
  // The marker appears in both the local and the central header, so every occurrence is
  // overwritten. The replacement has the same five-byte length, so no offsets in the archive move.
  for (auto at = std::search(package.begin(), package.end(), marker.begin(), marker.end()); at != package.end();
       at = std::search(at + 1, package.end(), marker.begin(), marker.end())) {
    std::copy_n("a\0\0\0b", 5, at);
  }

  // The executor runs the work inline, so extraction has finished when extract returns.
  const PackageExtractor extractor([](const std::function<Status()>& work) { return work(); });
  ASSERT_TRUE(extractor.extract(package, staging));

  EXPECT_EQ(testing::read_text(staging / "qor_client"), "client");
  // The backslash name is written as a nested folder.
  EXPECT_EQ(testing::read_text(staging / "agent" / "QOR.Agent"), "agent");
  // "a/../b.txt" is normalised to b.txt directly in staging.
  EXPECT_EQ(testing::read_text(staging / "b.txt"), "b");
  EXPECT_TRUE(std::filesystem::is_directory(staging / "empty"));
  // Programs stay runnable; other files do not become so.
  EXPECT_NE(std::filesystem::status(staging / "qor_client").permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
  EXPECT_EQ(std::filesystem::status(staging / "b.txt").permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);

  std::size_t files = 0;
  // Only regular files are counted, so the empty directory is not included; the expected 3 are
  // qor_client, QOR.Agent and b.txt.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 3u) << "nothing was written outside the safe names";
  EXPECT_FALSE(std::filesystem::exists(root.path() / "update" / "escape"));

  const auto warnings = log.lines_containing("skipping unsafe zip entry: ");
  // One warning per unsafe entry, in archive order; the normalised name and the directory entry
  // produce none.
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_NE(warnings[0].find("skipping unsafe zip entry: ../escape"), std::string::npos);
  EXPECT_NE(warnings[1].find("skipping unsafe zip entry: /etc/escape"), std::string::npos);
  EXPECT_NE(warnings[2].find("skipping unsafe zip entry: C:escape"), std::string::npos);
  // The explicit length 32 (27 characters of prefix plus 5 of the name) is needed because a C
  // string would stop at the first NUL.
  EXPECT_NE(warnings[3].find(std::string("skipping unsafe zip entry: a\0\0\0b", 32)), std::string::npos);
  EXPECT_NE(warnings[0].find("WARN"), std::string::npos);
}

TEST(PackageExtractorTest, ReportsWhatIsNotAnArchive) {
  testing::TempFolder root;
  const PackageExtractor extractor([](const std::function<Status()>& work) { return work(); });
  const auto outcome = extractor.extract(bytes("definitely not a zip"), root.path());
  ASSERT_FALSE(outcome);
  // rfind with position 0 is a prefix test.
  EXPECT_EQ(outcome.error().chain_text().rfind("open zip: ", 0), 0u) << outcome.error().chain_text();
}

}  // namespace
}  // namespace qor::agent::update
