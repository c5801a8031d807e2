/*
 * Paints an on/off switch and holds its state. toggle(), which a click also uses, flips the state
 * and reports it, while setOn() changes it without a report, so an owner can set the switch
 * without hearing its own change back.
 */
#include "ui/kit/toggle_switch.h"

#include "ui/kit/direction.h"
#include "ui/kit/label.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

ToggleSwitch::ToggleSwitch(bool on, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent), on_(on), onChanged_(std::move(onChanged)) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::setOn(bool on) {
  if (on_ == on) return;
  on_ = on;
  update();
}

void ToggleSwitch::toggle() {
  // The state is changed before the handler runs, so isOn() agrees with the value passed. The call
  // stays last because the handler may delete this widget.
  on_ = !on_;
  update();
  if (onChanged_) onChanged_(on_);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  const QRectF track(QRectF(rect()).adjusted(1, 1, -1, -1));
  // A switch that cannot be used still shows its state, faded.
  if (!isEnabled()) p.setOpacity(0.45);
  p.setPen(Qt::NoPen);
  p.setBrush(on_ ? pal.primary() : st::c(pal.neutral().divider));
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  // The knob keeps 3 px from the track's edge: a widget 28 high has a track of 26 and a knob of
  // 20.
  const double d = track.height() - 6;
  const double x = on_ ? track.right() - 3 - d : track.left() + 3;
  p.setBrush(on_ ? pal.onPrimary() : QColor(Qt::white));
  // "On" sits at the end of the reading direction.
  p.drawEllipse(kit::mirrored(this, QRectF(x, track.top() + 3, d, d)));
}

void ToggleSwitch::mouseReleaseEvent(QMouseEvent* e) {
  // Releasing outside the switch cancels the click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) toggle();
}
