#pragma once

#include <QIcon>
#include <QImage>
#include <span>

#include "core/desktop/tray_look.h"

namespace qor::client {

// The tray's icons, drawn rather than loaded: a shield in the app's palette (grey off, amber busy,
// green on, red alert) with a mark that tells the looks apart without their colours (none, three
// dots, a tick, an exclamation mark).
class TrayArt {
 public:
  // One look at one size (square, transparent background).
  static QImage render(TrayLook look, int size);
  // The sizes notification areas ask for.
  static std::span<const int> sizes();
  // The look at those sizes.
  static QIcon icon(TrayLook look);
};

}  // namespace qor::client
