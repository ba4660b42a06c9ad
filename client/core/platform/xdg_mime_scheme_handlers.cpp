#include "core/platform/xdg_mime_scheme_handlers.h"

#include <QProcess>

namespace qor::client {

namespace {
// The query reads a few small files; a desktop that takes longer than this counts as having no handler.
constexpr std::chrono::milliseconds kQueryLimit{2000};
}  // namespace

XdgMimeSchemeHandlers::XdgMimeSchemeHandlers(QString program) : _program(std::move(program)) {}

bool XdgMimeSchemeHandlers::hasHandler(const QString& scheme) {
  QProcess query;
  query.setProcessChannelMode(QProcess::SeparateChannels);
  query.start(_program, {QStringLiteral("query"), QStringLiteral("default"),
                         QStringLiteral("x-scheme-handler/") + scheme});
  if (!query.waitForFinished(static_cast<int>(kQueryLimit.count()))) {
    // Not started (no xdg-utils), or too slow: end it by its own process id.
    if (query.state() != QProcess::NotRunning) {
      query.kill();
      query.waitForFinished(static_cast<int>(kQueryLimit.count()));
    }
    return false;
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return false;
  // The answer is the desktop file of the default application, or nothing.
  return QString::fromUtf8(query.readAllStandardOutput()).trimmed().endsWith(QStringLiteral(".desktop"));
}

std::shared_ptr<UrlSchemeHandlers> makeSystemUrlSchemeHandlers() { return std::make_shared<XdgMimeSchemeHandlers>(); }

}  // namespace qor::client
