#pragma once

#include <QColor>

namespace qor::client::palette {

// The app's colours, in one place for the window's theme and for what is drawn outside the window
// (the tray's icons).
inline QColor background() { return QColor(0x0A, 0x14, 0x24); }
inline QColor surface() { return QColor(0x0F, 0x1F, 0x38); }
inline QColor primary() { return QColor(0x3D, 0x7B, 0xFF); }
inline QColor secondary() { return QColor(0x2A, 0xA3, 0xF0); }
inline QColor error() { return QColor(0xE0, 0x4A, 0x4A); }
inline QColor onDark() { return QColor(0xE8, 0xEE, 0xF7); }
inline QColor textSecondary() { return QColor(0x8F, 0xA0, 0xBC); }
inline QColor divider() { return QColor(0x1B, 0x2D, 0x4D); }
inline QColor success() { return QColor(0x2E, 0xC2, 0x7E); }
inline QColor warning() { return QColor(0xF2, 0xA9, 0x3B); }
inline QColor muted() { return QColor(0x6B, 0x7A, 0x93); }

}  // namespace qor::client::palette
