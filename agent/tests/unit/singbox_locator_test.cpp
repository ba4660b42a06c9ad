// Where the agent looks for the tunnel program, and what it says when it is nowhere.
#include "sandbox/lifecycle/singbox_locator.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.h"

namespace qor::agent::sandbox {
namespace {

class SingboxLocatorTest : public ::testing::Test {
 protected:
  std::filesystem::path folder(const std::string& name) {
    const auto path = temp_.path() / name;
    std::filesystem::create_directories(path);
    return path;
  }
  std::filesystem::path program_in(const std::string& name) {
    const auto path = folder(name) / "sing-box";
    std::ofstream(path) << "#!/bin/sh\n";
    return path;
  }

  qor::testing::TempDir temp_;
};

TEST_F(SingboxLocatorTest, TakesTheFirstExistingFileInOrder) {
  const auto override_file = program_in("override");
  const auto beside_agent = program_in("agent");
  const auto installed = program_in("install");

  struct Case {
    const char* name;
    SingboxSearchPlaces places;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"override wins", {override_file, beside_agent.parent_path(), installed.parent_path()}, override_file},
      {"override naming a folder is skipped", {folder("a-folder"), beside_agent.parent_path(), installed.parent_path()},
       beside_agent},
      {"missing override is skipped", {temp_.path() / "nothing", folder("empty"), installed.parent_path()}, installed},
      {"no override set", {std::nullopt, beside_agent.parent_path(), std::nullopt}, beside_agent},
  };
  for (const Case& c : cases) {
    const auto found = locate(c.places);
    ASSERT_TRUE(found.has_value()) << c.name << ": " << found.error().chain_text();
    EXPECT_EQ(*found, c.expected) << c.name;
  }
}

TEST_F(SingboxLocatorTest, FailureListsTheSearchedCandidatesInOrder) {
  const auto agent_folder = folder("agent");
  const auto install_folder = folder("install");
  const auto both = locate({temp_.path() / "nothing", agent_folder, install_folder});
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error().chain_text(), "sing-box.exe not found; searched: QOR_SINGBOX_EXE, [\"" +
                                           (agent_folder / "sing-box").string() + "\", \"" +
                                           (install_folder / "sing-box").string() + "\"]");

  // A candidate that could not be formed is not listed; quotes and backslashes in a path are escaped.
  const auto odd_folder = folder("a\"b\\c");
  const auto one = locate({std::nullopt, odd_folder, std::nullopt});
  ASSERT_FALSE(one.has_value());
  const std::string odd_text = (temp_.path() / "a\\\"b\\\\c" / "sing-box").string();
  EXPECT_EQ(one.error().chain_text(), "sing-box.exe not found; searched: QOR_SINGBOX_EXE, [\"" + odd_text + "\"]");
}

}  // namespace
}  // namespace qor::agent::sandbox
