// The Windows facilities on the system that runs the tests (Wine in CI).
#include <winsock2.h>
#include <windows.h>
// After windows.h, whose definitions these need; the interface table needs the IP definitions.
#include <ws2ipdef.h>
#include <iphlpapi.h>
#include <netioapi.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <set>

#include "folder_rights.h"
#include "qor/platform/file.h"
#include "qor/platform/filter_engine.h"
#include "qor/platform/interface_counters.h"
#include "qor/platform/system.h"
#include "qor/platform/system_folder.h"
#include "qor/platform/windows/folder_security.h"
#include "qor/platform/windows/win_text.h"
#include "win_test_support.h"

namespace qor::windows_testing {
namespace {

TEST(WindowsPlatform, ArgumentsSurviveQuotingAsTheSystemSplitsThem) {
  // Each case is quoted, then split back by the system's own parser: empty, spaces, a trailing
  // backslash, embedded quotes, backslashes before a quote and non-ASCII text.
  const std::wstring cases[] = {L"plain", L"", L"two words", LR"(C:\Program Files\QOR\)", LR"(say "hi")",
                                LR"(trailing\\)", LR"(a\"b)", L"\u0418\u0432\u0430\u043d"};
  std::wstring line = L"program.exe";
  for (const auto& argument : cases) line += L" " + platform::windows_impl::quote_argument(argument);
  int count = 0;
  wchar_t** split = ::CommandLineToArgvW(line.c_str(), &count);
  // One more than the cases, since the first split item is the program name.
  ASSERT_EQ(count, static_cast<int>(std::size(cases)) + 1);
  for (int i = 0; i < count - 1; ++i) EXPECT_EQ(std::wstring(split[i + 1]), cases[i]) << i;
  ::LocalFree(split);
}

TEST(WindowsPlatform, FilesAreWrittenIntoPrivateFoldersAndReplacedAtomically) {
  TempFolder root;
  // A non-ASCII folder name checks that wide paths survive.
  const auto folder = root.path() / "a" / "\u0418\u0432\u0430\u043d" / "com.qor";
  ASSERT_TRUE(platform::create_private_directories(folder));
  EXPECT_TRUE(platform::create_private_directories(folder)) << "an existing folder is fine";
  // The second pass makes rename_replace replace an existing target, and the check after each
  // shows which content won.
  for (const std::string content : {"first", "second"}) {
    auto file = platform::WritableFile::create_truncate(folder / "agent.tok.tmp", 0600);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write_all(content));
    ASSERT_TRUE(file->sync());
    ASSERT_TRUE(file->close());
    ASSERT_TRUE(platform::rename_replace(folder / "agent.tok.tmp", folder / "agent.tok"));
    EXPECT_EQ(read_file(folder / "agent.tok"), content);
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "agent.tok.tmp"));
  write_file(root.path() / "plain", "x");
  EXPECT_FALSE(platform::create_private_directories(root.path() / "plain")) << "a file is not a folder";
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Finds the active console session's id, then its full entry in the session list. Failures are
// EXPECTs, not ASSERTs, so the caller gets a default Session and its own checks then fail.
platform::Session console_session() {
  const auto sessions = platform::make_system_session_directory();
  // An error from the lookup collapses into no session.
  const auto console = sessions->active_console_session().value_or(std::nullopt);
  EXPECT_TRUE(console) << "no console session";
  const auto listed = sessions->list_sessions();
  EXPECT_TRUE(listed) << listed.error().chain_text();
  const auto entry = std::ranges::find(*listed, console.value_or(0), &platform::Session::id);
  EXPECT_NE(entry, listed->end());
  return entry == listed->end() ? platform::Session{} : *entry;
}

std::expected<void, platform::UserFileFailure> replace_private_file(platform::SessionUser& user,
                                                                    const platform::Session& session,
                                                                    platform::UserPrivateFile file) {
  // Runs the coroutine to completion on a private io_context; io.run returns once it finishes and
  // the handler has stored its result, ignoring the exception pointer.
  asio::io_context io;
  std::expected<void, platform::UserFileFailure> outcome;
  asio::co_spawn(io, user.replace_private_file(session, std::move(file)),
                 [&](const std::exception_ptr&, std::expected<void, platform::UserFileFailure> result) {
                   outcome = std::move(result);
                 });
  io.run();
  return outcome;
}

TEST(WindowsPlatform, TheConsoleUsersPrivateFileIsReplacedInAFolderOnlyTheUserMayChange) {
  const platform::Session session = console_session();
  EXPECT_EQ(session.state, platform::SessionState::active);
  // A folder everybody may write in, with a temporary file someone left there.
  const auto folder = local_app_data() / "com.qor.test";
  // The folder is under the real local application data, not a TempFolder, so leftovers from an
  // earlier run are removed first.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  let_everybody_write(folder);
  ASSERT_TRUE(others_may_write(folder));
  write_file(folder / "probe.tok.tmp", "left behind");

  const auto user = platform::make_system_session_user();
  for (const std::string content : {"first", "second"}) {
    const auto written =
        replace_private_file(*user, session, {.folder = "com.qor.test", .name = "probe.tok", .content = content});
    ASSERT_TRUE(written) << written.error().error.chain_text();
    EXPECT_EQ(read_file(folder / "probe.tok"), content);
  }
  // Replacing the file also took the folder's write rights from everybody else.
  EXPECT_FALSE(others_may_write(folder));
  // Nothing of the writer's own is left behind, and what was there is never opened.
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"probe.tok", "probe.tok.tmp"}));
  EXPECT_EQ(read_file(folder / "probe.tok.tmp"), "left behind");
  std::filesystem::remove_all(folder);

  // A file where the folder belongs.
  write_file(local_app_data() / "com.qor.file", "x");
  const auto refused =
      replace_private_file(*user, session, {.folder = "com.qor.file", .name = "probe.tok", .content = "x"});
  // Removed before the ASSERT so a failing assertion does not leave the file behind.
  std::filesystem::remove(local_app_data() / "com.qor.file");
  ASSERT_FALSE(refused);
  // The refusal comes at the folder-opening step.
  EXPECT_EQ(refused.error().step, platform::UserFileStep::open_folder) << refused.error().error.chain_text();
}

// Makes `link` a link to the folder `target`; false where the system cannot make one.
bool link_folder(const std::filesystem::path& link, const std::filesystem::path& target) {
  ::CreateSymbolicLinkW(link.c_str(), target.c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // The creation call's result is ignored; success is judged by whether the path is now a reparse
  // point.
  const DWORD attributes = ::GetFileAttributesW(link.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TEST(WindowsPlatform, OnlySystemAndAdministratorsMayChangeSystemFolders) {
  // Both variants share the same change set; only the readers differ, users joining when
  // users_read is true.
  for (const bool users_read : {false, true}) {
    const auto security = platform::windows_impl::system_folder_security(users_read);
    ASSERT_TRUE(security) << security.error().chain_text();
    const FolderRights rights = rights_in(security->get());
    // Protected, so rules inherited from a parent cannot add writers.
    EXPECT_FALSE(rights.inherits) << users_read;
    EXPECT_EQ(rights.may_change, (std::set<std::string>{kSystem, kAdministrators})) << users_read;
    std::set<std::string> readers{kSystem, kAdministrators};
    if (users_read) readers.insert(kUsers);
    EXPECT_EQ(rights.may_read, readers);
  }
}

TEST(WindowsPlatform, ASystemFolderIsRefusedWhereAFileOrALinkTakesItsPlace) {
  TempFolder root;
  write_file(root.path() / "file", "x");
  // A file at the folder's path is refused and its content is left as it was.
  EXPECT_FALSE(platform::secure_system_folder(root.path() / "file", platform::FolderReaders::system_only));
  EXPECT_EQ(read_file(root.path() / "file"), "x");

  const auto elsewhere = root.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // Everybody may write to the link target, so securing that through a link would make
  // others_may_write turn false below.
  let_everybody_write(elsewhere);
  const auto data = root.path() / "data";
  std::filesystem::create_directories(data);
  // Both links are needed; the test is skipped if either cannot be made.
  if (!link_folder(root.path() / "linked", elsewhere) || !link_folder(data / "inner", elsewhere)) {
    GTEST_SKIP() << "this system makes no folder links";
  }
  EXPECT_FALSE(platform::secure_system_folder(root.path() / "linked", platform::FolderReaders::system_only));
  // A link inside is removed, and what it led to is left as it was.
  ASSERT_TRUE(platform::secure_system_folder(data, platform::FolderReaders::system_only));
  // symlink_status checks the link itself rather than what it points to.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(data / "inner")));
  EXPECT_TRUE(others_may_write(elsewhere));
}

// Wine's filtering platform filters nothing, so the engine's rules are proven with the in-memory
// engine's tests; here the engine is the real one, linked and answering.
TEST(WindowsPlatform, TheFilteringEngineLooksUpInterfacesByAlias) {
  const auto engine = platform::make_system_filter_engine();
  // An alias no interface has must come back as an error carrying a nonzero code.
  const auto missing = engine->interface_id("qor-tun-no-such");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().code, 0u);
}

// The alias of some interface of this system, as the interface table lists it.
std::string some_interface_alias() {
  // The table is allocated by the system and freed with FreeMibTable; an empty alias comes back
  // when the call fails or lists nothing, which the caller then reports.
  MIB_IF_TABLE2* table = nullptr;
  if (::GetIfTable2(&table) != NO_ERROR) return {};
  std::string alias = table->NumEntries > 0 ? platform::windows_impl::to_utf8(table->Table[0].Alias) : std::string();
  ::FreeMibTable(table);
  return alias;
}

TEST(WindowsPlatform, InterfaceCountersAreReadByAlias) {
  const std::string alias = some_interface_alias();
  ASSERT_FALSE(alias.empty()) << "the interface table lists nothing";
  const auto counters = platform::read_interface_counters(alias);
  EXPECT_TRUE(counters) << alias << ": " << counters.error().chain_text();

  const auto missing = platform::read_interface_counters("qor-tun-no-such");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().chain_text().starts_with("no interface qor-tun-no-such: ")) << missing.error().chain_text();
  // Empty, with an embedded NUL, and 257 characters long: each is refused by validation with a
  // fixed message, unlike the missing alias above, whose message names it.
  for (const std::string bad : {std::string(), std::string("a\0b", 3), std::string(257, 'a')}) {
    const auto refused = platform::read_interface_counters(bad);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain_text(), "not an interface alias");
  }
}

}  // namespace
}  // namespace qor::windows_testing
