/*
 * Scatters twelve large, faint symbols over the widget, chosen by season. Positions are stored as
 * fractions of the widget's size, so paintEvent recomputes each placement through place and the
 * pattern spreads with the panel, while the symbols keep their size.
 */
#include "ui/signin/festive_layer.h"

#include "ui/kit/style.h"

#include <QPainter>

const std::array<FestiveLayer::Spot, 12>& FestiveLayer::spots() {
  static const std::array<Spot, 12> table = {{
      {0.84, 0.05, 64, 0.05},
      {0.70, 0.17, 22, -0.08},
      {0.93, 0.27, 30, 0.12},
      {0.08, 0.30, 18, 0},
      {0.58, 0.33, 14, 0.20},
      {0.88, 0.62, 44, -0.10},
      {0.72, 0.74, 18, 0.06},
      {0.10, 0.70, 34, 0.14},
      {0.30, 0.86, 20, -0.12},
      {0.55, 0.92, 52, 0.08},
      {0.94, 0.90, 16, 0},
      {0.40, 0.12, 16, 0.18},
  }};
  return table;
}

std::array<char32_t, 3> FestiveLayer::symbols(const QString& seasonId) {
  if (seasonId == QLatin1String("newyear")) return {0xE5AA, 0xE6A4, 0xE6A2};
  if (seasonId == QLatin1String("ramadan")) return {0xE58E, 0xE46A, 0xE6A2};
  // Any other season id ends up with this set.
  return {0xE75E, 0xE6CC, 0xE6A2};
}

// k must be a valid index into spots(). For k = 0 in a 1000 by 800 area, the centre is (840, 40),
// the angle 18 degrees and the opacity 0.22.
FestiveLayer::Placed FestiveLayer::place(const QString& seasonId, int k, double w, double h) {
  const Spot& s = spots()[size_t(k)];
  return Placed{symbols(seasonId)[size_t(k % 3)], QPointF(s.x * w, s.y * h), s.size, s.turns * 360.0,
                k % 2 == 0 ? 0.22 : 0.14};
}

FestiveLayer::FestiveLayer(Season season, QColor color, QWidget* parent)
    : QWidget(parent), season_(std::move(season)), color_(color) {
  setObjectName(QStringLiteral("festive"));
  // A drag that starts on a symbol must still move the window.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void FestiveLayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  for (int k = 0; k < int(spots().size()); ++k) {
    const Placed s = place(season_.id, k, width(), height());
    p.save();
    // Moving the origin to the centre before rotating makes the symbol turn about its own middle;
    // restore undoes both for the next one.
    p.translate(s.centre);
    p.rotate(s.degrees);
    QColor c = color_;
    c.setAlphaF(c.alphaF() * s.opacity);
    st::drawIcon(p, QRectF(-s.size / 2, -s.size / 2, s.size, s.size), s.glyph, s.size, c, true);
    p.restore();
  }
}
