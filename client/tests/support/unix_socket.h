#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qor::client::testing {

// The raw socket steps of the stand-ins for the agent's pipe.

// A socket listening at `path` (the caller closes it); throws when it cannot listen there.
int listenAt(const std::filesystem::path& path, int backlog);
// One line without its line feed, taking nothing of what follows it; none when the peer closes
// before the line ends.
std::optional<std::string> readLine(int connection);
// All of `bytes`, or as much as the peer takes before it goes.
void writeAll(int connection, std::string_view bytes);

}  // namespace qor::client::testing
