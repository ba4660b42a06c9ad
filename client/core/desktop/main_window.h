#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace qor::client {

// The application's main window as the desktop integrations see it: shown, hidden, brought
// forward, closed, and asked before it closes. The window is attached once the scene exists;
// until then every command does nothing.
class MainWindow : public QObject {
  Q_OBJECT

 public:
  void attach(QWindow* window);
  QWindow* window() const { return _window; }

  // Whether the user can see it; with no window attached it counts as visible.
  bool isVisible() const;
  // Whether it is shown and not minimised, so its content may be looked at; false with no window.
  bool isOnScreen() const;
  void hide();
  // Shows it when hidden or minimised, raises it and gives it the focus.
  void showAndFocus();
  // Asks it to close, as the title bar's button does.
  void close();

  // While on, a close request (the title bar's button, the window manager) leaves the window open
  // and emits closeRequested instead.
  void setClosePrevented(bool prevented) { _closePrevented = prevented; }
  bool closePrevented() const { return _closePrevented; }

 Q_SIGNALS:
  void closeRequested();
  // isOnScreen() changed.
  void onScreenChanged(bool onScreen);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWindow> _window;
  QMetaObject::Connection _visibility;
  bool _closePrevented = false;
};

}  // namespace qor::client
