/*
 * Draws each tray look with QPainter on a 24-unit grid scaled to the requested size: a shield
 * filled with the look's colour, then the look's mark in the palette's onDark colour. icon() and
 * the D-Bus tray both build on render at each listed size.
 */
#include "core/desktop/tray_art.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "core/palette.h"

namespace qor::client {

namespace {

// Notification areas draw icons between 16 and 32 pixels, twice that on dense screens.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64};

QColor shieldColour(TrayLook look) {
  // Off falls out of the switch to the muted colour, as does any value outside the enum.
  switch (look) {
    case TrayLook::busy:
      return palette::warning();
    case TrayLook::on:
      return palette::success();
    case TrayLook::alert:
      return palette::error();
    case TrayLook::off:
      break;
  }
  return palette::muted();
}

// The shield on a 24 × 24 grid, as the app's own shield icon.
QPainterPath shield() {
  QPainterPath path;
  path.moveTo(12, 1);
  path.lineTo(3, 5);
  path.lineTo(3, 11);
  path.cubicTo(3, 16.55, 6.84, 21.74, 12, 23);
  path.cubicTo(17.16, 21.74, 21, 16.55, 21, 11);
  path.lineTo(21, 5);
  path.closeSubpath();
  return path;
}

void drawMark(QPainter& painter, TrayLook look) {
  // The 2.6-unit stroke scales with the painter: about 1.7 pixels at size 16 and 6.9 at 64.
  QPen pen(palette::onDark(), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  switch (look) {
    case TrayLook::on: {
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      const QPointF tick[] = {{7.6, 12.2}, {10.8, 15.4}, {16.6, 9.2}};
      painter.drawPolyline(tick, 3);
      return;
    }
    case TrayLook::busy:
      painter.setPen(Qt::NoPen);
      painter.setBrush(palette::onDark());
      for (const double x : {8.0, 12.0, 16.0}) painter.drawEllipse(QPointF(x, 12.0), 1.5, 1.5);
      return;
    case TrayLook::alert:
      painter.setPen(pen);
      painter.drawLine(QPointF(12, 7.2), QPointF(12, 13));
      painter.setPen(Qt::NoPen);
      painter.setBrush(palette::onDark());
      painter.drawEllipse(QPointF(12, 17), 1.5, 1.5);
      return;
    case TrayLook::off:
      return;
  }
}

}  // namespace

QImage TrayArt::render(TrayLook look, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // Filled transparent so the corners outside the shield stay clear.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Example: size 32 scales by 1.333, so the shield's tip at (12, 23) lands at (16, 30.7).
  painter.scale(size / 24.0, size / 24.0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(shieldColour(look));
  painter.drawPath(shield());
  drawMark(painter, look);
  return image;
}

std::span<const int> TrayArt::sizes() { return kIconSizes; }

QIcon TrayArt::icon(TrayLook look) {
  QIcon icon;
  for (const int size : kIconSizes) icon.addPixmap(QPixmap::fromImage(render(look, size)));
  return icon;
}

}  // namespace qor::client
