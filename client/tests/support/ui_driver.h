#pragma once

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>

namespace qor::client::testing {

// Drives a Qt Quick window the way a user does: finds items by their objectName, clicks them with
// real mouse events, types with key events, reads texts and takes pictures of the window.
class UiDriver {
 public:
  explicit UiDriver(QQuickWindow& window) : _window(&window) {}

  QQuickWindow& window() const { return *_window; }

  // The item with this name that is shown on screen (else any item with it); null when none.
  QQuickItem* find(const QString& objectName) const;
  // Exists and is visible on screen.
  bool isShown(const QString& objectName) const;
  // The item's "text" property (or its "label").
  QString text(const QString& objectName) const;
  bool isEnabled(const QString& objectName) const;

  // A left click at the centre of the shown item, scrolled into view first; false when it is not
  // shown.
  bool click(const QString& objectName);
  // Types into the item that has the keyboard focus.
  void type(const QString& text);
  // Presses and releases one key (with modifiers) on the item that has the keyboard focus.
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

  QCoro::Task<bool> waitForShown(const QString& objectName,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  QCoro::Task<bool> waitForHidden(const QString& objectName,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Until the item's property has this value.
  QCoro::Task<bool> waitForProperty(QString objectName, const char* property, QVariant value,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
  QCoro::Task<bool> waitForText(const QString& objectName, const QString& text,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The window's picture once two grabs in a row agree (animations settle), at most a few tries.
  QImage grab();
  // Saves `grab()` as PNG, creating the folder; the path or an empty text on failure.
  QString saveScreenshot(const QString& folder, const QString& name);

 private:
  QPointer<QQuickWindow> _window;
};

}  // namespace qor::client::testing
