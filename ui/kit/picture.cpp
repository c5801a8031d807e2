/*
 * Decodes the image once and paints it scaled to shown_, the width of the moment; the glide
 * animates that width through the shownWidth property, so each step also resizes the widget.
 */
#include "ui/kit/picture.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <cmath>

Picture::Picture(const QByteArray& bytes, double width, double aspect, QColor ground, QWidget* parent)
    : QWidget(parent), aspect_(aspect > 0 ? aspect : 1), shown_(-1), target_(width), ground_(ground) {
  pixmap_.loadFromData(bytes);
  setShownWidth(width);
}

void Picture::setTargetWidth(double width) {
  if (width == target_) return;
  target_ = width;
  // Two running glides would both write shownWidth. Stopping also deletes the old one, and the new
  // glide starts at the width now shown.
  if (glide_) glide_->stop();
  auto* a = new QPropertyAnimation(this, "shownWidth", this);
  a->setDuration(kGlideMs);
  a->setStartValue(shown_);
  a->setEndValue(width);
  a->setEasingCurve(QEasingCurve::OutCubic);
  glide_ = a;
  a->start(QAbstractAnimation::DeleteWhenStopped);
}

void Picture::setShownWidth(double width) {
  shown_ = width;
  setFixedSize(int(std::ceil(width)), int(std::ceil(width / aspect_)));
  update();
}

void Picture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF area(0, 0, shown_, shown_ / aspect_);
  p.fillRect(area, ground_);
  if (!pixmap_.isNull()) p.drawPixmap(area, pixmap_, QRectF(pixmap_.rect()));
}
