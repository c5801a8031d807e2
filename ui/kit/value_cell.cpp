/*
 * Builds the cell from two labels in a column and paints a rounded background behind them. The
 * value lives only in its label, so setValue and value go straight to that text, while setSelected
 * changes a flag that paintEvent reads. A left release inside the cell calls onTap_; marking the
 * cell as selected is left to its owner.
 */
#include "ui/kit/value_cell.h"

#include "ui/kit/label.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {
constexpr double kBorder = 2;
constexpr double kRadius = 14;
}  // namespace

ValueCell::ValueCell(const QString& caption, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(16, 10, 16, 12);
  col->setSpacing(2);
  col->addWidget(new Label(caption, 13, 500, Tone::Muted, this));
  value_ = new Label(QString(), 28, 700, Tone::Strong, this);
  col->addWidget(value_);
  if (onTap_) setCursor(Qt::PointingHandCursor);
}

void ValueCell::setValue(const QString& value) { value_->setText(value); }

QString ValueCell::value() const { return value_->text(); }

void ValueCell::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

void ValueCell::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  // A pen is centred on its path, so half its width is taken off each side: with 2 px the outline
  // runs 1 px inside the widget and is not cut off.
  const QRectF r = QRectF(rect()).adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2);
  p.setBrush(st::c(pal.neutral().fill));
  if (selected_) {
    p.setPen(QPen(pal.primary(), kBorder));
  } else {
    p.setPen(Qt::NoPen);
  }
  p.drawRoundedRect(r, kRadius, kRadius);
}

void ValueCell::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
}
