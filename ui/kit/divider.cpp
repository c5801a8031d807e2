/*
 * Paints a one-pixel rule that stretches with the width and takes its colour from kit::pal(this)
 * at each paint.
 */
#include "ui/kit/divider.h"

#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QPainter>

Divider::Divider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), st::c(kit::pal(this).neutral().divider));
}
