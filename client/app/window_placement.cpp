/*
 * Titles, limits and sizes the main window, then centres it on the screen under the pointer. It
 * falls back to the primary screen, and then to a bare resize.
 */
#include "app/window_placement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace qor::client {

QRect WindowPlacement::centred(QSize size, QRect available) {
  // Half the spare room on each axis: 1080 wide in a 1920-wide area starting at x 0 gives a left
  // edge of 420. A window larger than the area gets a negative offset.
  const QPoint topLeft(available.x() + (available.width() - size.width()) / 2,
                       available.y() + (available.height() - size.height()) / 2);
  return QRect(topLeft, size);
}

void WindowPlacement::prepare(QWindow& window) {
  // Cleared first, so the geometry below applies to a normal window.
  window.setWindowState(Qt::WindowNoState);
  window.setTitle(kTitle.toString());
  window.setMinimumSize(kMinimumSize);

  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    window.setScreen(screen);
    window.setGeometry(centred(kInitialSize, screen->availableGeometry()));
  } else {
    window.resize(kInitialSize);
  }
}

void WindowPlacement::prepareAndShow(QWindow& window) {
  prepare(window);
  window.show();
  window.requestActivate();
}

}  // namespace qor::client
