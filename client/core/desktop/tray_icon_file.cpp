/*
 * Finds and loads the tray's first picture: the folder comes from the constructor or defaults to
 * "assets" beside the executable, and load() checks that a regular file is there before decoding
 * it.
 */
#include "core/desktop/tray_icon_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qor::client {

QString TrayIconFile::defaultFolder() {
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets"));
}

TrayIconFile::TrayIconFile(QString folder) : _folder(std::move(folder)) {}

QString TrayIconFile::path() const { return QDir(_folder).filePath(QStringLiteral("tray_icon.png")); }

QImage TrayIconFile::load() const {
  const QString file = path();
  if (!QFileInfo(file).isFile()) return {};
  return QImage(file);
}

}  // namespace qor::client
