#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "core/palette.h"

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

  static QColor background() { return palette::background(); }
  static QColor surface() { return palette::surface(); }
  static QColor primary() { return palette::primary(); }
  static QColor secondary() { return palette::secondary(); }
  static QColor error() { return palette::error(); }
  static QColor onDark() { return palette::onDark(); }
  static QColor textSecondary() { return palette::textSecondary(); }
  static QColor divider() { return palette::divider(); }
  static QColor success() { return palette::success(); }
  static QColor warning() { return palette::warning(); }
  static QColor muted() { return palette::muted(); }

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
