/*
 * Draws one accent as a gradient circle and runs a callback when the circle is tapped. The
 * selected state is fixed at construction and decides both the circle's size and the check mark.
 */
#include "ui/kit/accent_swatch.h"

#include "ui/kit/label.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QMouseEvent>
#include <QPainter>

// The accent is kept by address, not copied, so it must outlive the widget.
AccentSwatch::AccentSwatch(const AccentTheme& accent, bool selected, const QString& tip, std::function<void()> onTap,
                           QWidget* parent)
    : QWidget(parent), accent_(&accent), selected_(selected), onTap_(std::move(onTap)) {
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  setToolTip(kit::plainTip(tip));
}

// In the 52-pixel square a selected circle is 52 across; an unselected one loses 5 on each side
// and is 42.
QRectF AccentSwatch::circle() const {
  const QRectF r(rect());
  return selected_ ? r : r.adjusted(kInset, kInset, -kInset, -kInset);
}

void AccentSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF c = circle();
  p.setPen(Qt::NoPen);
  p.setBrush(accent_->gradient(kit::pal(this).dark, c));
  p.drawEllipse(c);
  if (selected_) st::drawIcon(p, c, st::icon::kCheck, 20, Qt::white);
}

void AccentSwatch::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // Round touch area: the corners of the square are not the swatch.
  const QRectF c(rect());
  const QPointF d = e->position() - c.center();
  if (d.x() * d.x() + d.y() * d.y() > (c.width() / 2) * (c.width() / 2)) return;
  // Calls a copy, so the function stays alive even if the tap leads to this widget being
  // destroyed.
  if (auto fn = onTap_) fn();
}
