/*
 * Finds Qt Quick items by searching the window's whole visual tree for an objectName, and builds
 * every query, click and wait on that search, so each call sees the tree as it is at that moment.
 * Clicks and keys go through QTest as input events to the window, and the wait methods poll a
 * condition through waitUntil. The window is held by a QPointer, so find and grab return nothing
 * once it is gone.
 */
#include "ui_driver.h"

#include "wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <algorithm>

namespace qor::client::testing {

namespace {

// Depth-first over the visual tree, which also holds the items of loaders, repeaters and popups.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
  if (item->objectName() == name) found.push_back(item);
  for (QQuickItem* child : item->childItems()) collect(child, name, found);
}

// An item counts as shown only when it is visible, not fully transparent and attached to a window.
bool shownOnScreen(const QQuickItem* item) { return item->isVisible() && item->opacity() > 0 && item->window(); }

// Scrolls every page that holds the item so that it lies within the page, as a user would before
// pressing it.
void scrollIntoView(QQuickItem& item) {
  // Walks up from the item's parent and adjusts each Flickable ancestor in turn.
  for (QQuickItem* page = item.parentItem(); page; page = page->parentItem()) {
    if (!page->inherits("QQuickFlickable")) continue;
    const auto* content = page->property("contentItem").value<QQuickItem*>();
    if (!content) continue;
    const qreal top = item.mapToItem(content, QPointF(0, 0)).y();
    const qreal contentY = page->property("contentY").toReal();
    // An item that already lies fully inside this page's visible range is left alone.
    if (top >= contentY && top + item.height() <= contentY + page->height()) continue;
    const qreal lowest = std::max<qreal>(0, page->property("contentHeight").toReal() - page->height());
    // Centres the item, clamped to the scrollable range. For example, page height 400, item height
    // 40, top at 1000 and content height 2000 give 1000 - 180 = 820, which lies within 0 to 1600.
    page->setProperty("contentY", std::clamp<qreal>(top - (page->height() - item.height()) / 2, 0, lowest));
  }
}

}  // namespace

QQuickItem* UiDriver::find(const QString& objectName) const {
  if (!_window) return nullptr;
  QList<QQuickItem*> found;
  collect(_window->contentItem(), objectName, found);
  for (QQuickItem* item : found) {
    if (shownOnScreen(item)) return item;
  }
  // When several items match, a shown one wins; otherwise the first in depth-first order is
  // returned, even if it is hidden.
  return found.isEmpty() ? nullptr : found.first();
}

bool UiDriver::isShown(const QString& objectName) const {
  const QQuickItem* item = find(objectName);
  return item && shownOnScreen(item);
}

QString UiDriver::text(const QString& objectName) const {
  const QQuickItem* item = find(objectName);
  if (!item) return {};
  const QVariant label = item->property("label");
  // A non-empty label property takes precedence over text.
  if (label.isValid() && !label.toString().isEmpty()) return label.toString();
  return item->property("text").toString();
}

bool UiDriver::isEnabled(const QString& objectName) const {
  const QQuickItem* item = find(objectName);
  return item && item->isEnabled();
}

bool UiDriver::click(const QString& objectName) {
  QQuickItem* item = find(objectName);
  if (!item || !shownOnScreen(item)) return false;
  scrollIntoView(*item);
  const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  QTest::mouseClick(_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
  return true;
}

void UiDriver::type(const QString& text) {
  for (const QChar c : text) {
    // The key code is the character's upper-case code point, which matches Qt's key codes for
    // letters and digits; the event's text keeps the original case.
    const auto key = static_cast<Qt::Key>(c.toUpper().unicode());
    QTest::sendKeyEvent(QTest::Press, _window, key, QString(c), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, _window, key, QString(c), Qt::NoModifier);
  }
}

void UiDriver::key(Qt::Key key, Qt::KeyboardModifiers modifiers) { QTest::keyClick(_window, key, modifiers); }

QCoro::Task<bool> UiDriver::waitForShown(const QString& objectName, std::chrono::milliseconds timeout) {
  co_return co_await waitUntil([&] { return isShown(objectName); }, timeout);
}

QCoro::Task<bool> UiDriver::waitForHidden(const QString& objectName, std::chrono::milliseconds timeout) {
  co_return co_await waitUntil([&] { return !isShown(objectName); }, timeout);
}

QCoro::Task<bool> UiDriver::waitForText(const QString& objectName, const QString& text,
                                        std::chrono::milliseconds timeout) {
  // this-> is needed because the parameter named text hides the method.
  co_return co_await waitUntil([&] { return isShown(objectName) && this->text(objectName) == text; }, timeout);
}

QCoro::Task<bool> UiDriver::waitForProperty(QString objectName, const char* property, QVariant value,
                                            std::chrono::milliseconds timeout) {
  co_return co_await waitUntil(
      [&] {
        const QQuickItem* item = find(objectName);
        return item && item->property(property) == value;
      },
      timeout);
}

QImage UiDriver::grab() {
  if (!_window) return {};
  QImage previous = _window->grabWindow();
  // Takes at most six grabs: one before the loop, then up to five more, each after letting events
  // run for up to 50 ms. The last grab is returned if no two in a row ever agree.
  for (int attempt = 0; attempt < 5; ++attempt) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QImage next = _window->grabWindow();
    if (next == previous) return next;
    previous = std::move(next);
  }
  return previous;
}

QString UiDriver::saveScreenshot(const QString& folder, const QString& name) {
  if (!QDir().mkpath(folder)) return {};
  const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
  return grab().save(path) ? path : QString();
}

}  // namespace qor::client::testing
