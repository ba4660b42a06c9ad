#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringView>

class QWindow;

namespace qor::client {

// The main window's size, limits and title, and where it first appears.
class WindowPlacement {
 public:
  static constexpr QSize kInitialSize{1080, 760};
  static constexpr QSize kMinimumSize{760, 600};
  static constexpr QStringView kTitle = u"QOR VPN";

  // The frame of a window of `size` centred in `available` (a screen's free area).
  static QRect centred(QSize size, QRect available);

  // Leaves full-screen and maximised states, applies size, limits and title, centres the window
  // on the screen under the mouse pointer (the primary screen when none is).
  static void prepare(QWindow& window);
  // prepare(), then shows and focuses it.
  static void prepareAndShow(QWindow& window);
};

}  // namespace qor::client
