/*
 * Builds the theme's fonts: the text styles share one family and differ only in pixel size and
 * weight.
 */
#include "app/theme/app_theme.h"

namespace qor::client {

QFont AppTheme::_font(int pixelSize, QFont::Weight weight) {
  QFont font(fontFamily());
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

QFont AppTheme::mono() {
  QFont font(QStringLiteral("monospace"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(15);
  font.setWeight(QFont::Medium);
  return font;
}

}  // namespace qor::client
