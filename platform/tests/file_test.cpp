/*
 * Checks the platform file helpers in a temporary directory: private folders, files that are
 * created, written, synced and renamed into place, modes that hold whatever the umask, read-only
 * mappings and whole-file reads with a size limit. It also checks that each failure carries the
 * system's message. Modes are read back with stat and contents with standard streams.
 */
#include "qor/platform/file.h"
#include "qor/platform/mapped_file.h"

#include <sys/stat.h>

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "temp_dir.h"

namespace qor::platform {
namespace {

// Returns only the permission bits. A failed stat leaves info zeroed, so a missing path reads as
// mode 0.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 0777;
}

TEST(FileTest, PrivateFoldersAndFilesAreOwnerOnly) {
  testing::TempDir dir;
  const auto folder = dir.path() / "a" / "b";
  ASSERT_TRUE(create_private_directories(folder));
  EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_TRUE(create_private_directories(folder));  // existing folders are fine

  auto file = WritableFile::create_truncate(folder / "secret.tmp", 0600);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all("abc"));
  ASSERT_TRUE(file->sync());
  ASSERT_TRUE(file->close());
  // Renaming the finished temporary file over its final name keeps the mode it got at creation,
  // 0600.
  ASSERT_TRUE(rename_replace(folder / "secret.tmp", folder / "secret"));
  EXPECT_EQ(mode_of(folder / "secret"), 0600u);
  std::stringstream content;
  content << std::ifstream(folder / "secret").rdbuf();
  EXPECT_EQ(content.str(), "abc");
}

TEST(FileTest, ANewFileGetsItsModeWhateverTheUmaskAndAnOldOneKeepsIts) {
  testing::TempDir dir;
  const auto program = dir.path() / "program";
  const mode_t previous = ::umask(0077);  // a hardened service's
  // With umask 0077, 0755 would be masked down to 0700, yet the file must come out 0755.
  auto created = WritableFile::create_truncate(program, 0755);
  ASSERT_TRUE(created && created->close());
  const unsigned created_mode = mode_of(program);
  ::chmod(program.c_str(), 0700);
  auto truncated = WritableFile::create_truncate(program, 0644);
  ::umask(previous);
  ASSERT_TRUE(truncated && truncated->close());
  EXPECT_EQ(created_mode, 0755u);
  EXPECT_EQ(mode_of(program), 0700u);
}

TEST(FileTest, FailuresCarryTheSystemMessage) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "plain") << "x";
  // A regular file where a folder should be makes the path fail with ENOTDIR.
  const auto created = create_private_directories(dir.path() / "plain" / "sub");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "Not a directory");
  const auto opened = WritableFile::create_truncate(dir.path() / "missing" / "f", 0600);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "No such file or directory");
}

TEST(FileTest, FilesAreReadWholeOrMappedAndTheirFailuresNamed) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "data") << "release bytes";
  std::ofstream(dir.path() / "empty");

  auto mapped = ReadOnlyMapping::open(dir.path() / "data");
  ASSERT_TRUE(mapped);
  EXPECT_EQ(std::string(mapped->bytes().begin(), mapped->bytes().end()), "release bytes");
  // After the move, the new object maps all 13 bytes and the old one maps nothing.
  const ReadOnlyMapping moved = std::move(*mapped);
  EXPECT_EQ(moved.bytes().size(), 13u);
  EXPECT_TRUE(mapped->bytes().empty());
  // An empty file maps successfully, to zero bytes.
  auto nothing = ReadOnlyMapping::open(dir.path() / "empty");
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->bytes().empty());

  EXPECT_EQ(read_small_file(dir.path() / "data", 13).value(), "release bytes");
  EXPECT_EQ(read_small_file(dir.path() / "empty", 13).value(), "");
  // The limit is inclusive: 13 bytes fit a limit of 13, while a limit of 12 fails, and the message
  // names the limit.
  const auto too_large = read_small_file(dir.path() / "data", 12);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().message(), "larger than 12 bytes");

  for (const auto& missing : {dir.path() / "missing"}) {
    EXPECT_EQ(ReadOnlyMapping::open(missing).error().message(), "No such file or directory");
    EXPECT_EQ(read_small_file(missing, 13).error().message(), "No such file or directory");
  }
  // A directory cannot be mapped.
  EXPECT_FALSE(ReadOnlyMapping::open(dir.path()));
}

}  // namespace
}  // namespace qor::platform
