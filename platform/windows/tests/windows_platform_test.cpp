// The Windows facilities on the system that runs the tests (Wine in CI).
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "qor/platform/file.h"
#include "qor/platform/filter_engine.h"
#include "qor/platform/system.h"
#include "qor/platform/windows/win_text.h"
#include "win_test_support.h"

namespace qor::windows_testing {
namespace {

TEST(WindowsPlatform, ArgumentsSurviveQuotingAsTheSystemSplitsThem) {
  const std::wstring cases[] = {L"plain", L"", L"two words", LR"(C:\Program Files\QOR\)", LR"(say "hi")",
                                LR"(trailing\\)", LR"(a\"b)", L"\u0418\u0432\u0430\u043d"};
  std::wstring line = L"program.exe";
  for (const auto& argument : cases) line += L" " + platform::windows_impl::quote_argument(argument);
  int count = 0;
  wchar_t** split = ::CommandLineToArgvW(line.c_str(), &count);
  ASSERT_EQ(count, static_cast<int>(std::size(cases)) + 1);
  for (int i = 0; i < count - 1; ++i) EXPECT_EQ(std::wstring(split[i + 1]), cases[i]) << i;
  ::LocalFree(split);
}

TEST(WindowsPlatform, FilesAreWrittenIntoPrivateFoldersAndReplacedAtomically) {
  TempFolder root;
  const auto folder = root.path() / "a" / "\u0418\u0432\u0430\u043d" / "com.qor";
  ASSERT_TRUE(platform::create_private_directories(folder));
  EXPECT_TRUE(platform::create_private_directories(folder)) << "an existing folder is fine";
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

TEST(WindowsPlatform, TheConsoleSessionIsListedAndItsUserCanBeImpersonated) {
  const auto sessions = platform::make_system_session_directory();
  const auto console = sessions->active_console_session();
  ASSERT_TRUE(console) << "no console session";
  const auto listed = sessions->list_sessions();
  ASSERT_TRUE(listed) << listed.error().chain_text();
  const auto entry = std::ranges::find(*listed, *console, &platform::Session::id);
  ASSERT_NE(entry, listed->end());
  EXPECT_EQ(entry->state, platform::SessionState::active);

  const auto user = platform::make_system_session_user();
  auto impersonation = user->impersonate(*entry);
  ASSERT_TRUE(impersonation) << impersonation.error().chain_text();
  const auto folder = (*impersonation)->local_app_data();
  ASSERT_TRUE(folder) << folder.error().chain_text();
  EXPECT_EQ(*folder, local_app_data());
}

// Wine's filtering platform filters nothing, so the engine's rules are proven with the in-memory
// engine's tests; here the engine is the real one, linked and answering.
TEST(WindowsPlatform, TheFilteringEngineLooksUpInterfacesByAlias) {
  const auto engine = platform::make_system_filter_engine();
  const auto missing = engine->interface_id("qor-tun-no-such");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().code, 0u);
}

}  // namespace
}  // namespace qor::windows_testing
