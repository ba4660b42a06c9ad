#include "core/vpn/agent_log_tail.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <expected>
#include <optional>

namespace qor::client {
namespace {

constexpr std::string_view kDailyPrefix = "agent.log.";
// Read from the end in steps of this size until enough lines are in hand.
constexpr qint64 kStep = 64 * 1024;

// The daily file with the latest date; the date format sorts by name.
std::optional<std::filesystem::path> newestDailyFile(const std::filesystem::path& folder, std::error_code& ec) {
  std::optional<std::filesystem::path> newest;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kDailyPrefix) || !entry.is_regular_file()) continue;
    if (!newest || name > newest->filename().string()) newest = entry.path();
  }
  return newest;
}

// The last `count` lines of the file, read backwards so a large log is not read whole.
std::expected<QStringList, QString> lastLines(const std::filesystem::path& path, int count) {
  QFile file(QString::fromStdString(path.string()));
  if (!file.open(QIODevice::ReadOnly)) return std::unexpected(file.errorString());
  const qint64 size = file.size();
  qint64 start = size;
  QByteArray tail;
  // count + 1 line feeds guarantee `count` whole lines (a final line feed ends the last line).
  while (start > 0 && tail.count('\n') <= count) {
    start = std::max<qint64>(0, start - kStep);
    if (!file.seek(start)) return std::unexpected(file.errorString());
    tail = file.read(size - start);
    if (file.error() != QFileDevice::NoError) return std::unexpected(file.errorString());
  }
  QStringList lines = QString::fromUtf8(tail).split(u'\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  // Reading started inside a line unless it started at the beginning.
  if (start > 0 && !lines.isEmpty()) lines.removeFirst();
  if (lines.size() > count) lines = lines.mid(lines.size() - count);
  return lines;
}

}  // namespace

QString AgentLogTail::read() const {
  const std::filesystem::path pattern = _folder / "agent.log.*";
  std::error_code ec;
  const auto newest = newestDailyFile(_folder, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return QStringLiteral("(could not read agent.log: %1)").arg(QString::fromStdString(ec.message()));
  }
  if (!newest) return QStringLiteral("(no agent.log at %1)").arg(QString::fromStdString(pattern.string()));
  const auto lines = lastLines(*newest, kLines);
  if (!lines) return QStringLiteral("(could not read agent.log: %1)").arg(lines.error());
  return lines->join(u'\n');
}

}  // namespace qor::client
