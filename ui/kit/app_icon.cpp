/*
 * Draws the application's icon, a receipt on a gradient tile, from shapes instead of a picture
 * file. The widget and image() share paint(), so both show the same drawing at whatever size they
 * need.
 */
#include "ui/kit/app_icon.h"

#include "core/look/palette.h"

#include <QPainter>
#include <QPainterPath>

AppIcon::AppIcon(double size, double radius, QWidget* parent) : QWidget(parent), radius_(radius) {
  setFixedSize(static_cast<int>(size), static_cast<int>(size));
}

// The painter belongs to the caller, hence the save and restore. The scale comes from the width
// alone, so r is expected to be square.
void AppIcon::paint(QPainter& p, const QRectF& r, double radius) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The brand's own accent, whatever accent the till shows.
  const AccentTheme& brand = Accents::all().front();
  p.setPen(Qt::NoPen);
  p.setBrush(brand.gradient(false, r));
  p.drawRoundedRect(r, radius, radius);

  // A receipt slip with a torn bottom edge.
  const double u = r.width() / 44.0;
  // Measures are in 44ths of the width: at 44 pixels the slip spans 12 to 32 across and 9 to 35
  // down, at 88 twice that.
  const QRectF slip(r.left() + 12 * u, r.top() + 9 * u, 20 * u, 26 * u);
  QPainterPath path;
  path.moveTo(slip.topLeft());
  path.lineTo(slip.topRight());
  path.lineTo(slip.right(), slip.bottom());
  const int teeth = 4;
  const double step = slip.width() / teeth;
  // Runs from right to left. At 44 pixels each tooth is 5 wide: from (32, 35) up to (29.5, 32),
  // then down to (27, 35). The fourth ends at the left corner, and closing the path draws the left
  // side.
  for (int i = 0; i < teeth; ++i) {
    const double x = slip.right() - i * step;
    path.lineTo(x - step / 2, slip.bottom() - 3 * u);
    path.lineTo(x - step, slip.bottom());
  }
  path.closeSubpath();
  p.setBrush(Qt::white);
  p.drawPath(path);

  // Lines of the receipt and its total.
  p.setBrush(QColor::fromRgba(brand.light));
  const double lx = slip.left() + 4 * u, lw = slip.width() - 8 * u, lh = 2 * u;
  p.drawRoundedRect(QRectF(lx, slip.top() + 5 * u, lw, lh), lh / 2, lh / 2);
  p.drawRoundedRect(QRectF(lx, slip.top() + 9.5 * u, lw * 0.7, lh), lh / 2, lh / 2);
  p.drawRoundedRect(QRectF(lx, slip.top() + 14 * u, lw * 0.85, lh), lh / 2, lh / 2);
  // Starts 45% in and is 55% wide, so it ends flush with the right edge of the first line.
  p.drawRoundedRect(QRectF(lx + lw * 0.45, slip.top() + 18.5 * u, lw * 0.55, lh * 1.4), lh * 0.7, lh * 0.7);
  p.restore();
}

QImage AppIcon::image(double size, double radius, qreal ratio) {
  QImage img(QSize(qRound(size * ratio), qRound(size * ratio)), QImage::Format_ARGB32_Premultiplied);
  // The pixel size is already multiplied by the ratio, so painting goes on in logical units: size
  // 32 at 1.5 gives 48 pixels, drawn as 32.
  img.setDevicePixelRatio(ratio);
  // A new QImage holds uninitialised pixels, which would show outside the rounded corners.
  img.fill(Qt::transparent);
  QPainter p(&img);
  paint(p, QRectF(0, 0, size, size), radius);
  return img;
}

void AppIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QRectF(rect()), radius_);
}
