/*
 * Wraps an optional QWindow: tells whether it is on screen, shows and focuses it, and can turn its
 * close into a closeRequested signal instead.
 */
#include "core/desktop/main_window.h"

#include <QEvent>

namespace qor::client {

void MainWindow::attach(QWindow* window) {
  // The filter and visibility connection of a previously attached window are dropped before the
  // new one is hooked up.
  if (_window) _window->removeEventFilter(this);
  disconnect(_visibility);
  _window = window;
  if (_window) {
    _window->installEventFilter(this);
    _visibility = connect(_window, &QWindow::visibilityChanged, this, [this] { Q_EMIT onScreenChanged(isOnScreen()); });
  }
  // Emitted even when detaching, so listeners then hear false.
  Q_EMIT onScreenChanged(isOnScreen());
}

// With no window this reports visible, while isOnScreen then reports false.
bool MainWindow::isVisible() const { return !_window || _window->isVisible(); }

bool MainWindow::isOnScreen() const {
  return _window && _window->isVisible() && _window->visibility() != QWindow::Minimized;
}

void MainWindow::hide() {
  if (_window) _window->hide();
}

void MainWindow::showAndFocus() {
  if (!_window) return;
  // showNormal both shows a hidden window and restores a minimised one.
  if (!_window->isVisible() || _window->windowStates().testFlag(Qt::WindowMinimized)) _window->showNormal();
  _window->raise();
  _window->requestActivate();
}

void MainWindow::close() {
  if (_window) _window->close();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _window && event->type() == QEvent::Close && _closePrevented) {
    // The close is ignored, and returning true keeps it from the window; closeRequested leaves the
    // decision to the owner.
    event->ignore();
    Q_EMIT closeRequested();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qor::client
