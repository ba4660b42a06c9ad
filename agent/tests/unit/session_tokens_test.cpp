#include <sys/stat.h>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <fstream>
#include <regex>
#include <sstream>

#include "auth/session_tokens.h"
#include "log/log_backend.h"
#include "qor/platform/memory/memory_session_directory.h"
#include "qor/platform/memory/memory_session_user.h"
#include "temp_dir.h"

namespace qor::agent::auth {
namespace {

using platform::Session;
using platform::SessionState;

// Collects log lines for assertions.
class CapturedLog final : public log::LogSink {
 public:
  void write(const log::LogRecord& record) override {
    std::lock_guard lock(mutex_);
    text_ += record.target + ": " + record.message + "\n";
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

class SessionTokensTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::install(*log::LogFilter::parse("debug"), log_);
    sessions_.set_sessions({Session{0, SessionState::active, 0, 0, dir_.path() / "system"},
                            Session{1, SessionState::active, 1000, 1000, dir_.path() / "ann"},
                            Session{2, SessionState::disconnected, 1001, 1001, dir_.path() / "bob"},
                            Session{3, SessionState::active, 1002, 1002, dir_.path() / "cid"}});
  }
  void TearDown() override { log::shutdown(); }

  // One refresh, run to its end.
  Status refresh() {
    asio::io_context io;
    Status outcome = fail("did not end");
    asio::co_spawn(io, tokens_.refresh_active_sessions(sessions_),
                   [&](const std::exception_ptr&, Status refreshed) { outcome = std::move(refreshed); });
    io.run();
    return outcome;
  }
  // What a refused token of the console session sets off, run to its end.
  void follow_console(platform::SessionId session, std::uint32_t uid) {
    asio::io_context io;
    asio::co_spawn(io, tokens_.follow_console(sessions_, session, uid), asio::detached);
    io.run();
  }

  std::filesystem::path token_file(const char* user) const {
    return dir_.path() / user / "appdata" / "com.qor" / "agent.tok";
  }
  std::string read(const std::filesystem::path& path) const {
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
  }

  testing::TempDir dir_;
  std::shared_ptr<CapturedLog> log_ = std::make_shared<CapturedLog>();
  platform::memory::MemorySessionDirectory sessions_;
  std::shared_ptr<platform::memory::MemorySessionUser> user_ = std::make_shared<platform::memory::MemorySessionUser>();
  SessionTokens tokens_{user_};
  const TokenTable& table_ = tokens_.table();
};

TEST_F(SessionTokensTest, IssuesOneTokenPerActiveUserSessionAndWritesItOnce) {
  ASSERT_TRUE(refresh());
  const std::string ann = read(token_file("ann"));
  EXPECT_TRUE(std::regex_match(ann, std::regex("[0-9a-f]{64}")));
  EXPECT_TRUE(table_.matches(1, ann));
  EXPECT_TRUE(table_.contains(3));
  EXPECT_FALSE(table_.contains(0));  // session 0 never gets a token
  EXPECT_FALSE(table_.contains(2));  // not active
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "system" / "appdata"));
  struct stat info {};
  ::stat(token_file("ann").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A later refresh leaves existing tokens and files alone, even a deleted file.
  std::filesystem::remove(token_file("ann"));
  ASSERT_TRUE(refresh());
  EXPECT_FALSE(std::filesystem::exists(token_file("ann")));
  EXPECT_TRUE(table_.matches(1, ann));
  EXPECT_NE(log_->text().find("qor_agent::auth: refresh_active_sessions: 3 active session(s)"), std::string::npos);
  EXPECT_NE(log_->text().find("qor_agent::auth: token issued for session 1\n"), std::string::npos);
}

TEST(TokenTableTest, TheTokenCheckWantsTheExactToken) {
  TokenTable table;
  table.insert(1, std::string(64, 'a'));
  table.insert(1, std::string(64, 'b'));  // never replaced
  EXPECT_TRUE(table.matches(1, std::string(64, 'a')));
  EXPECT_FALSE(table.matches(1, std::string(63, 'a') + "b"));
  EXPECT_FALSE(table.matches(1, std::string(65, 'a')));
  EXPECT_FALSE(table.matches(1, ""));
  EXPECT_FALSE(table.matches(2, std::string(64, 'a')));
}

TEST_F(SessionTokensTest, TheUsersFileHoldsTheTokenOfTheUsersSessionAtTheConsole) {
  // Ann at the console in session 1, and logged on a second time, in session 4.
  sessions_.set_sessions({Session{1, SessionState::active, 1000, 1000, dir_.path() / "ann"},
                          Session{4, SessionState::active, 1000, 1000, dir_.path() / "ann"},
                          Session{3, SessionState::active, 1002, 1002, dir_.path() / "cid"}});
  sessions_.set_console(1);
  ASSERT_TRUE(refresh());
  const std::string first = read(token_file("ann"));
  EXPECT_TRUE(table_.matches(1, first));
  EXPECT_TRUE(table_.contains(4));  // a token, but not the file: that stays with the console
  EXPECT_TRUE(table_.contains(3));  // a user away from the console gets each token as it is issued

  // The console moves to her other session: the next refresh gives the file its token.
  sessions_.set_console(4);
  ASSERT_TRUE(refresh());
  const std::string second = read(token_file("ann"));
  EXPECT_TRUE(table_.matches(4, second));
  EXPECT_NE(log_->text().find("qor_agent::auth: token file rewritten for session 4, now at the console\n"),
            std::string::npos);
  ASSERT_TRUE(refresh());  // nothing moved: nothing written
  EXPECT_EQ(log_->text().find("rewritten for session 4", log_->text().find("rewritten for session 4") + 1),
            std::string::npos);

  // Back to session 1: a client there that was refused has the file rewritten at once.
  sessions_.set_console(1);
  follow_console(1, 1000);
  EXPECT_EQ(read(token_file("ann")), first);
  // A refused token while the file is right changes nothing.
  std::filesystem::remove(token_file("ann"));
  follow_console(1, 1000);
  EXPECT_FALSE(std::filesystem::exists(token_file("ann")));
}

TEST_F(SessionTokensTest, AConsoleSessionWithoutATokenYetGetsOneWhenItsClientIsRefused) {
  sessions_.set_sessions({Session{1, SessionState::active, 1000, 1000, dir_.path() / "ann"}});
  sessions_.set_console(1);
  follow_console(1, 1000);
  EXPECT_TRUE(table_.matches(1, read(token_file("ann"))));
  // Only the console's own user, and only an active session, sets anything off.
  sessions_.set_sessions({Session{1, SessionState::active, 1000, 1000, dir_.path() / "ann"},
                          Session{2, SessionState::disconnected, 1001, 1001, dir_.path() / "bob"}});
  follow_console(1, 1001);
  follow_console(2, 1001);
  EXPECT_FALSE(table_.contains(2));
  EXPECT_FALSE(std::filesystem::exists(token_file("bob")));
}

TEST_F(SessionTokensTest, AFailedSessionIsLoggedAndRetriedWhileOthersGetTheirTokens) {
  // A plain file where the folder should be makes the folder step fail.
  std::filesystem::create_directories(dir_.path() / "ann" / "appdata");
  std::ofstream(dir_.path() / "ann" / "appdata" / "com.qor") << "in the way";
  ASSERT_TRUE(refresh());
  EXPECT_FALSE(table_.contains(1));
  EXPECT_TRUE(table_.contains(3));
  EXPECT_NE(log_->text().find("qor_agent::auth: could not write token for session 1: write token file for session 1: "
                              "mkdir LOCALAPPDATA\\com.qor: Not a directory"),
            std::string::npos)
      << log_->text();

  std::filesystem::remove(dir_.path() / "ann" / "appdata" / "com.qor");
  ASSERT_TRUE(refresh());
  EXPECT_TRUE(table_.matches(1, read(token_file("ann"))));
}

TEST_F(SessionTokensTest, ImpersonationAndFolderFailuresNameTheirStep) {
  user_->fail_impersonation("Access is denied.");
  ASSERT_TRUE(refresh());
  EXPECT_NE(log_->text().find("could not write token for session 1: write token file for session 1: "
                              "ImpersonateLoggedOnUser: Access is denied."),
            std::string::npos);
  user_->fail_impersonation(std::nullopt);
  user_->fail_folder_lookup("The system cannot find the path specified.");
  ASSERT_TRUE(refresh());
  EXPECT_NE(log_->text().find("write token file for session 3: SHGetKnownFolderPath: The system cannot find"),
            std::string::npos);
  EXPECT_FALSE(table_.contains(1));
}

TEST_F(SessionTokensTest, AnUnreadableSessionListFailsTheRefresh) {
  sessions_.fail_listing("corrupt table");
  const Status refreshed = refresh();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().chain_text(), "WTSEnumerateSessions failed: corrupt table");
}

}  // namespace
}  // namespace qor::agent::auth
