/*
 * Paints a code as a centred row of boxes and animates the outline from the previous box to the
 * next one to fill. The text is fixed at construction, so a further character takes a new widget,
 * with from telling where the outline was. The animation only triggers repaints; paintEvent()
 * works out both outlines from its current value.
 */
#include "ui/kit/code_boxes.h"

#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QPainter>

CodeBoxes::CodeBoxes(int count, const QString& text, bool masked, int from, QWidget* parent)
    : QWidget(parent), count_(count), text_(text), masked_(masked), from_(from) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(kBoxHeight);
  // A code is typed and read left to right in every language.
  setLayoutDirection(Qt::LeftToRight);
  move_.setStartValue(0.0);
  move_.setEndValue(1.0);
  move_.setDuration(kMoveMs);
  connect(&move_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  // With the default from of -1 no box fades out and the outline just fades in. If from is already
  // the next box, nothing moves and the outline is drawn in full at once.
  if (from_ != next()) move_.start();
}

QString CodeBoxes::shown(int i) const {
  if (i < 0 || i >= text_.size()) return {};
  return masked_ ? QStringLiteral("•") : QString(text_[i]);
}

QSize CodeBoxes::sizeHint() const { return {count_ * (kBoxWidth + 2 * kGap), kBoxHeight}; }

void CodeBoxes::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  const double total = count_ * (kBoxWidth + 2 * kGap);
  // Six boxes take 6 * 72 = 432, so at width 480 the row starts at 24 and, after the gap, its
  // first box at 32.
  const double left = (width() - total) / 2;
  // The outline fades out of the old box while it fades into the new one.
  const double t = move_.state() == QAbstractAnimation::Running ? move_.currentValue().toDouble() : 1.0;
  p.setFont(st::font(28, 700));
  for (int i = 0; i < count_; ++i) {
    // Digits, so left to right in every language.
    const int slot = i;
    const QRectF box(left + slot * (kBoxWidth + 2 * kGap) + kGap, 0, kBoxWidth, kBoxHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(st::c(pal.neutral().fill));
    p.drawRoundedRect(box, 12, 12);
    // Moving from box 1 to box 2 at t = 0.25 draws box 2 at 0.25 and box 1 at 0.75. When the code
    // is full, next() equals count_ and no box matches it.
    double outline = i == next() ? t : (i == from_ ? 1.0 - t : 0.0);
    if (outline > 0) {
      QColor accent = pal.primary();
      accent.setAlphaF(outline);
      p.setPen(QPen(accent, 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 11, 11);
    }
    const QString ch = shown(i);
    if (!ch.isEmpty()) {
      p.setPen(st::c(pal.neutral().strongText));
      p.drawText(box, Qt::AlignCenter, ch);
    }
  }
}
