/*
 * Draws two small charts from values fixed at construction. HourChart finds its largest value
 * once, and barHeight() scales each bar against it; slot() gives the column, already flipped for
 * right-to-left layouts, in which the bar and its label are drawn. The tooltip lookup does the
 * reverse, from pointer position to hour, so it must use the same column width and the same
 * mirroring as slot(). ShareBar clamps its share once and paints it over a track.
 */
#include "ui/kit/charts.h"

#include "ui/kit/direction.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>

namespace {
constexpr double kLabelHeight = 22;
constexpr double kGap = 4;
}  // namespace

HourChart::HourChart(std::array<double, 24> values, std::array<QString, 24> tips, QWidget* parent)
    : QWidget(parent), values_(values), tips_(std::move(tips)) {
  // max_ starts at 0, so a day of zeros or negative values leaves it at 0, which barHeight() takes
  // as no bars.
  for (double v : values_) max_ = std::max(max_, v);
  setFixedHeight(kHeight);
  setMouseTracking(true);
}

double HourChart::barHeight(int hour) const {
  if (!(max_ > 0) || hour < 0 || hour > 23) return 0;
  // With a best hour of 600, an hour of 300 gets 120 * 300 / 600 = 60 px; negative values count as
  // 0.
  return kMaxBar * std::max(0.0, values_[size_t(hour)]) / max_;
}

QRectF HourChart::slot(int hour) const {
  const double w = double(width()) / 24.0;
  // The day runs in the reading direction.
  return kit::mirrored(this, QRectF(hour * w, 0, w, kHeight - kLabelHeight));
}

void HourChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  const Neutral& n = pal.neutral();
  for (int h = 0; h < 24; ++h) {
    const QRectF s = slot(h).adjusted(kGap / 2, 0, -kGap / 2, 0);
    const double bh = barHeight(h);
    const QRectF bar(s.left(), s.bottom() - bh, s.width(), bh);
    // The corner never exceeds half the bar's width or its height, so a bar 3 px high gets a
    // radius of 3 and the path does not cross itself.
    const double r = std::min({6.0, s.width() / 2, bh});
    QPainterPath path;
    path.moveTo(bar.bottomLeft());
    path.lineTo(bar.left(), bar.top() + r);
    path.quadTo(bar.topLeft(), QPointF(bar.left() + r, bar.top()));
    path.lineTo(bar.right() - r, bar.top());
    path.quadTo(bar.topRight(), QPointF(bar.right(), bar.top() + r));
    path.lineTo(bar.bottomRight());
    path.closeSubpath();
    if (bh > 0) p.fillPath(path, pal.primary());
    if (h % 3 == 0) {
      p.setFont(st::font(11));
      p.setPen(st::c(n.mutedText));
      // The label box reaches 10 px past the bar on both sides, so two digits fit under a narrow
      // bar.
      p.drawText(QRectF(s.left() - 10, kHeight - kLabelHeight, s.width() + 20, kLabelHeight), Qt::AlignCenter,
                 QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')));
    }
  }
}

bool HourChart::event(QEvent* e) {
  if (e->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(e);
    const double x = kit::mirroredX(this, help->pos().x(), width());
    // The whole column answers, not just the bar, so an hour without a bar still shows its tip.
    // The clamp keeps a position on the far edge, which would give 24, inside the array.
    const int h = std::clamp(int(x / (double(width()) / 24.0)), 0, 23);
    QToolTip::showText(help->globalPos(), tips_[size_t(h)], this);
    return true;
  }
  return QWidget::event(e);
}

ShareBar::ShareBar(double share, QWidget* parent) : QWidget(parent), share_(std::clamp(share, 0.0, 1.0)) {
  setFixedHeight(8);
}

void ShareBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  p.setPen(Qt::NoPen);
  p.setBrush(st::c(pal.neutral().fill));
  const QRectF r(rect());
  p.drawRoundedRect(r, 4, 4);
  if (share_ > 0) {
    p.setBrush(pal.primary());
    // A tiny share is still drawn as wide as the bar is high: 0.01 of 200 px would be 2, and
    // becomes a round dot of 8.
    p.drawRoundedRect(
        kit::mirrored(this, QRectF(r.left(), r.top(), std::max(r.height(), r.width() * share_), r.height())), 4, 4);
  }
}
