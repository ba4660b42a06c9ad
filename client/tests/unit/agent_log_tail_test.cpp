/*
 * Checks that the agent log tail reads the newest dated agent.log file in a folder and gives its
 * last forty lines joined by line feeds. When no such file exists, it gives a note naming the glob
 * pattern. Files are written with known numbered lines and compared against numbered().
 */
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

#include "core/vpn/agent_log_tail.h"
#include "qt_print.h"

namespace qor::client {
namespace {

// std::ofstream truncates, so rewriting a file replaces its earlier lines.
void writeLines(const std::filesystem::path& file, int count, const std::string& prefix = "line ") {
  std::ofstream out(file);
  for (int i = 1; i <= count; ++i) out << prefix << i << "\n";
}

// Joined without a final line feed, matching what read returns.
QString numbered(int from, int to) {
  QStringList lines;
  for (int i = from; i <= to; ++i) lines << QStringLiteral("line %1").arg(i);
  return lines.join(u'\n');
}

TEST(AgentLogTail, LastFortyLinesOfTheNewestDailyFile) {
  QTemporaryDir root;
  const std::filesystem::path logs = root.filePath(QStringLiteral("logs")).toStdString();
  const AgentLogTail tail(logs);
  EXPECT_EQ(tail.read(), QStringLiteral("(no agent.log at %1)").arg(QString::fromStdString((logs / "agent.log.*").string())));

  std::filesystem::create_directories(logs);
  writeLines(logs / "agent.log.2026-03-02", 3);
  writeLines(logs / "agent.log.2026-03-01", 50, "old ");
  writeLines(logs / "agent.log", 50, "plain ");
  EXPECT_EQ(tail.read(), numbered(1, 3));

  writeLines(logs / "agent.log.2026-03-02", 41);
  EXPECT_EQ(tail.read(), numbered(2, 41));

  // Larger than one backward read step: only the end is read, the cut line is dropped.
  writeLines(logs / "agent.log.2026-03-03", 20000);
  // 20000 lines leave the last forty, 19961 to 20000.
  EXPECT_EQ(tail.read(), numbered(19961, 20000));
}

}  // namespace
}  // namespace qor::client
