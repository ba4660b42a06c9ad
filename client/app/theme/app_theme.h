#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace qor::client {

// The application's only theme: a dark palette, the Inter font and the text styles every screen
// takes its look from. Screens never spell a colour or a size of text themselves.
class AppTheme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  // Palette.
  Q_PROPERTY(QColor background READ background CONSTANT)
  Q_PROPERTY(QColor surface READ surface CONSTANT)
  Q_PROPERTY(QColor primary READ primary CONSTANT)
  Q_PROPERTY(QColor secondary READ secondary CONSTANT)
  Q_PROPERTY(QColor error READ error CONSTANT)
  Q_PROPERTY(QColor onDark READ onDark CONSTANT)
  Q_PROPERTY(QColor textSecondary READ textSecondary CONSTANT)
  Q_PROPERTY(QColor divider READ divider CONSTANT)
  // Status colours of pills, hero cards and the home backdrop.
  Q_PROPERTY(QColor success READ success CONSTANT)
  Q_PROPERTY(QColor warning READ warning CONSTANT)
  Q_PROPERTY(QColor muted READ muted CONSTANT)

  // Text styles.
  Q_PROPERTY(QFont display READ display CONSTANT)
  Q_PROPERTY(QFont title READ title CONSTANT)
  Q_PROPERTY(QFont subtitle READ subtitle CONSTANT)
  Q_PROPERTY(QFont body READ body CONSTANT)
  Q_PROPERTY(QFont small READ small CONSTANT)
  Q_PROPERTY(QFont label READ label CONSTANT)
  Q_PROPERTY(QFont mono READ mono CONSTANT)

 public:
  explicit AppTheme(QObject* parent = nullptr) : QObject(parent) {}

  static QString fontFamily() { return QStringLiteral("Inter"); }

  static QColor background() { return QColor(0x0A, 0x14, 0x24); }
  static QColor surface() { return QColor(0x0F, 0x1F, 0x38); }
  static QColor primary() { return QColor(0x3D, 0x7B, 0xFF); }
  static QColor secondary() { return QColor(0x2A, 0xA3, 0xF0); }
  static QColor error() { return QColor(0xE0, 0x4A, 0x4A); }
  static QColor onDark() { return QColor(0xE8, 0xEE, 0xF7); }
  static QColor textSecondary() { return QColor(0x8F, 0xA0, 0xBC); }
  static QColor divider() { return QColor(0x1B, 0x2D, 0x4D); }
  static QColor success() { return QColor(0x2E, 0xC2, 0x7E); }
  static QColor warning() { return QColor(0xF2, 0xA9, 0x3B); }
  static QColor muted() { return QColor(0x6B, 0x7A, 0x93); }

  static QFont display() { return _font(28, QFont::DemiBold); }
  static QFont title() { return _font(22, QFont::DemiBold); }
  static QFont subtitle() { return _font(16, QFont::DemiBold); }
  static QFont body() { return _font(14, QFont::Normal); }
  // Drawn in the secondary-text colour.
  static QFont small() { return _font(12, QFont::Normal); }
  static QFont label() { return _font(14, QFont::DemiBold); }
  // Access codes.
  static QFont mono();

 private:
  static QFont _font(int pixelSize, QFont::Weight weight);
};

}  // namespace qor::client
