/*
 * Paints the program's icon with QPainter once for each of several sizes and gathers the pixmaps
 * in one QIcon, from which Qt picks the best match.
 */
#include "host/linux/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// A rounded tile in the house green with a white till receipt and a tick.
QPixmap drawIcon(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  QLinearGradient g(QPointF(0, s), QPointF(s, 0));
  g.setColorAt(0, QColor(0xFF12B76A));
  g.setColorAt(0.5, QColor(0xFF34D399));
  g.setColorAt(1, QColor(0xFF8CCB5E));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
  // Receipt with a torn bottom edge.
  QPainterPath receipt;
  const double l = s * 0.27, r = s * 0.73, t = s * 0.18, b = s * 0.80;
  receipt.moveTo(l, t);
  receipt.lineTo(r, t);
  receipt.lineTo(r, b);
  const int teeth = 4;
  // The torn edge runs from right to left. At size 100 the receipt spans 27 to 73, so w is 11.5:
  // the first notch is at (67.25, 75) and the next tip at (61.5, 80).
  const double w = (r - l) / teeth;
  for (int i = 0; i < teeth; ++i) {
    receipt.lineTo(r - w * (i + 0.5), b - s * 0.05);
    receipt.lineTo(r - w * (i + 1), b);
  }
  receipt.closeSubpath();
  p.setBrush(Qt::white);
  p.drawPath(receipt);
  // The minimum keeps the tick visible in small icons: at 16 pixels 0.065 would give 1.04, so 1.5
  // is used.
  QPen tick(QColor(0xFF12B76A), std::max(1.5, s * 0.065), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(tick);
  p.setBrush(Qt::NoBrush);
  QPainterPath check;
  check.moveTo(s * 0.37, s * 0.47);
  check.lineTo(s * 0.46, s * 0.56);
  check.lineTo(s * 0.63, s * 0.37);
  p.drawPath(check);
  return pm;
}

}  // namespace

QIcon appIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(drawIcon(size));
  return icon;
}
