/*
 * Paints two small widgets by hand: a tinted, bordered panel around an optional child, and a
 * progress line whose fraction is set once, at construction.
 */
#include "ui/kit/alert_panel.h"

#include "ui/kit/direction.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr double kFillAlpha = 0.08;
constexpr double kBorderAlpha = 0.35;
}  // namespace

AlertPanel::AlertPanel(QWidget* child, QColor color, QMargins padding, double radius, QWidget* parent)
    : QWidget(parent), color_(color), radius_(radius) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(padding);
  l->setSpacing(0);
  if (child) l->addWidget(child);
}

void AlertPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // setAlphaF replaces whatever alpha the given colour had, so both strengths come from the
  // constants alone.
  QColor fill = color_, border = color_;
  fill.setAlphaF(kFillAlpha);
  border.setAlphaF(kBorderAlpha);
  p.setPen(QPen(border, 1));
  p.setBrush(fill);
  // A one-pixel pen is centred on its path; moving the path in by half a pixel keeps the whole
  // border inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

// Fractions outside 0 to 1 are clamped, and a fractional height is cut down: 6.9 gives 6 pixels.
ProgressLine::ProgressLine(double fraction, double height, QColor color, QWidget* parent)
    : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)), color_(color) {
  setFixedHeight(static_cast<int>(height));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressLine::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  const double round = r.height() / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(st::c(kit::pal(this).neutral().divider));
  p.drawRoundedRect(r, round, round);
  // Needed because of the minimum width below, which would otherwise show a dot at zero progress.
  if (fraction_ <= 0) return;
  p.setBrush(color_);
  // Progress grows in the reading direction.
  p.drawRoundedRect(
      kit::mirrored(this, QRectF(r.left(), r.top(), std::max(r.height(), r.width() * fraction_), r.height())), round,
      round);
}
