#include "ui/kit/chip_row.h"

#include <QLayout>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

ChipRow::ChipRow(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A bar shown under a row of fixed height would sit on the chips; the
  // wheel and the selection move the row instead.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::NoFocus);
  viewport()->setAutoFillBackground(false);
}

void ChipRow::setRow(QWidget* row, QWidget* selected) {
  if (QWidget* old = takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  setWidget(row);
  selected_ = selected;
  reveal();
  // The row is laid out only when the event loop comes round.
  QPointer<ChipRow> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->reveal();
  });
}

void ChipRow::reveal() {
  if (!selected_ || !widget()) return;
  if (QLayout* l = widget()->layout()) l->activate();
  ensureWidgetVisible(selected_, kRevealMargin, 0);
}

void ChipRow::wheelEvent(QWheelEvent* e) {
  const QPoint d = e->angleDelta();
  const int notches = d.x() != 0 ? d.x() : d.y();
  QScrollBar* bar = horizontalScrollBar();
  if (notches == 0 || bar->maximum() <= 0) {
    e->ignore();
    return;
  }
  bar->setValue(bar->value() - notches * kWheelStep / 120);
  e->accept();
}

void ChipRow::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  reveal();
}
