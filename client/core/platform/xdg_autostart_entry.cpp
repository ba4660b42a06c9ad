/*
 * Writes, checks and removes a freedesktop autostart launcher file for the app. The file's place
 * comes from the config home chosen at construction: path() adds "autostart/<app id>.desktop" to
 * it, and isEnabled, enable and disable all act on that one path. enable builds the Exec line
 * through execArgument, so the program stays one argument, followed by the start-hidden option.
 * Failures come back as messages that name the file.
 */
#include "core/platform/xdg_autostart_entry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/desktop/desktop_launch.h"

namespace qor::client {

XdgAutostartEntry::XdgAutostartEntry(QString configHome) : _configHome(std::move(configHome)) {}

QString XdgAutostartEntry::defaultConfigHome() {
  // An unset variable reads as empty and a relative one is not absolute, so both fall through to
  // the home folder's ".config".
  const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
  // Only an absolute path counts; anything else is to be ignored.
  if (QDir::isAbsolutePath(configured)) return configured;
  return QDir::home().filePath(QStringLiteral(".config"));
}

// The escaping runs in layers, in order: first quoting, then field codes, then string-value
// escapes. For example, /opt/a"b% becomes /opt/a\"b% and then /opt/a\"b%%; once wrapped it is
// "/opt/a\"b%%", and the final pass turns that into "/opt/a\\"b%%".
QString XdgAutostartEntry::execArgument(const QString& program) {
  // Inside double quotes a backslash escapes '"', '`', '$' and '\'.
  QString quoted;
  for (const QChar c : program) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  // '%' starts a field code everywhere on the line.
  quoted.replace(u'%', QStringLiteral("%%"));
  // Then the escapes of every string value of the file.
  const QString wrapped = QStringLiteral("\"") + quoted + QStringLiteral("\"");
  // This pass comes last because it must also double the backslashes that the quoting pass added.
  QString value;
  for (const QChar c : wrapped) {
    if (c == u'\\') value += QStringLiteral("\\\\");
    else if (c == u'\n') value += QStringLiteral("\\n");
    else if (c == u'\t') value += QStringLiteral("\\t");
    else if (c == u'\r') value += QStringLiteral("\\r");
    else value += c;
  }
  return value;
}

QString XdgAutostartEntry::path() const {
  // A config home of /home/u/.config gives /home/u/.config/autostart/qor-client.desktop.
  return QDir(_configHome).filePath(QStringLiteral("autostart/") + kAppId.toString() + QStringLiteral(".desktop"));
}

// Enabled means only that the file exists; its content is not read.
bool XdgAutostartEntry::isEnabled() const { return QFile::exists(path()); }

std::expected<void, QString> XdgAutostartEntry::enable(const QString& program) {
  const QString file = path();
  // mkpath also succeeds when the folder already exists, so enabling twice works.
  if (!QDir().mkpath(QFileInfo(file).path())) {
    return std::unexpected(QStringLiteral("could not create the folder of %1").arg(file));
  }
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Version=1.4\n"
                            "Name=QOR VPN\n"
                            "Comment=QOR VPN client\n"
                            "Exec=%1 %2\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n")
                            .arg(execArgument(program), DesktopLaunch::kStartHiddenOption.toString());
  // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed write
  // leaves any earlier entry as it was.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly) || out.write(entry.toUtf8()) < 0 || !out.commit()) {
    return std::unexpected(QStringLiteral("could not write %1: %2").arg(file, out.errorString()));
  }
  return {};
}

std::expected<void, QString> XdgAutostartEntry::disable() {
  QFile entry(path());
  // A missing file already counts as disabled, so disabling an entry that was never enabled
  // succeeds.
  if (!entry.exists() || entry.remove()) return {};
  return std::unexpected(QStringLiteral("could not remove %1: %2").arg(entry.fileName(), entry.errorString()));
}

std::shared_ptr<LoginItem> makeSystemLoginItem() { return std::make_shared<XdgAutostartEntry>(); }

}  // namespace qor::client
