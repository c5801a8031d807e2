/*
 * Paints the icon widgets. Colours are looked up in the palette at each paint, unless a Glyph has
 * a fixed color_, and Spinner adds a timer that advances angle_ and asks for a repaint.
 */
#include "ui/kit/glyph.h"

#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// Twelve steps of 30 degrees at 80 ms make one turn in 960 ms.
constexpr int kSpinnerStepMs = 80;
constexpr int kSpinnerStepDeg = 30;
}  // namespace

Glyph::Glyph(char32_t icon, double px, Tone tone, QWidget* parent)
    : QWidget(parent), icon_(icon), px_(px), tone_(tone) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Glyph::setColor(std::optional<QColor> color) {
  color_ = color;
  update();
}

QSize Glyph::sizeHint() const {
  // Four pixels more than the rounded-up icon size: 20 gives a 24 pixel square.
  const int side = static_cast<int>(std::ceil(px_)) + 4;
  return {side, side};
}

void Glyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  st::drawIcon(p, QRectF(rect()), icon_, px_, color_ ? *color_ : toneColor(this, tone_), fill_);
}

GlyphDisc::GlyphDisc(char32_t icon, double size, double iconPx, QWidget* parent)
    : QWidget(parent), icon_(icon), iconPx_(iconPx) {
  setFixedSize(static_cast<int>(size), static_cast<int>(size));
}

void GlyphDisc::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  const QRectF r(rect());
  p.setPen(Qt::NoPen);
  p.setBrush(pal.gradient(r));
  p.drawEllipse(r);
  st::drawIcon(p, r, icon_, iconPx_, pal.onGradient(), true);
}

Spinner::Spinner(double size, Tone tone, QWidget* parent) : QWidget(parent), tone_(tone) {
  setFixedSize(static_cast<int>(size), static_cast<int>(size));
  // Only the picture turns on this timer; it drives nothing else.
  turn_.setInterval(kSpinnerStepMs);
  connect(&turn_, &QTimer::timeout, this, [this] {
    angle_ = (angle_ + kSpinnerStepDeg) % 360;
    update();
  });
  turn_.start();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The stroke is an eighth of the width but at least 2: a 24 pixel spinner gets 3. The inset by a
  // full stroke keeps it inside the widget.
  const double pen = std::max(2.0, width() / 8.0);
  const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
  QColor c = toneColor(this, tone_);
  p.setBrush(Qt::NoBrush);
  QColor track = c;
  track.setAlphaF(0.2);
  p.setPen(QPen(track, pen, Qt::SolidLine, Qt::RoundCap));
  p.drawEllipse(r);
  p.setPen(QPen(c, pen, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns
  // clockwise; the bright part spans 100 degrees.
  p.drawArc(r, -angle_ * 16, 100 * 16);
}
