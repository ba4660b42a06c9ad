#pragma once

#include <QImage>
#include <QString>

namespace qor::client {

// The tray's first picture, "tray_icon.png" in the application's asset folder. The file also
// decides whether there is a tray at all: an install without it gets none.
class TrayIconFile {
 public:
  // The folder "assets" beside the executable.
  static QString defaultFolder();

  explicit TrayIconFile(QString folder = defaultFolder());

  QString path() const;
  // The picture; a null image when the file is missing or unreadable.
  QImage load() const;

 private:
  QString _folder;
};

}  // namespace qor::client
