/*
 * Eases painted values over time. Fade moves one number toward a target and repaints its owner,
 * while crossFade lays a fading picture of the old look over a widget. Both run on a
 * QVariantAnimation, so they need a running event loop.
 */
#include "ui/kit/motion.h"

#include <QPainter>

#include <algorithm>

namespace motion {

Fade::Fade(QWidget* owner, int ms, double start) : owner_(owner), value_(start), target_(start) {
  anim_.setDuration(ms);
  anim_.setEasingCurve(QEasingCurve::OutCubic);
  QObject::connect(&anim_, &QVariantAnimation::valueChanged, [this](const QVariant& v) {
    value_ = v.toDouble();
    if (owner_) owner_->update();
  });
  // The last frame lands exactly on the target, whatever the easing rounded to.
  QObject::connect(&anim_, &QVariantAnimation::finished, [this] {
    value_ = target_;
    if (owner_) owner_->update();
  });
}

void Fade::to(double target) {
  if (target == target_) return;
  target_ = target;
  // A change of mind midway starts from the value on screen: heading for 1 and now at 0.4, to(0)
  // eases from 0.4 to 0 over the full duration, without a jump.
  anim_.stop();
  // Nothing to see on a hidden widget: take the end at once.
  if (!owner_ || !owner_->isVisible() || value_ == target) {
    value_ = target;
    if (owner_) owner_->update();
    return;
  }
  anim_.setStartValue(value_);
  anim_.setEndValue(target);
  anim_.start();
}

namespace {

class Cover : public QWidget {
 public:
  Cover(QWidget* parent, const QPixmap& old, int ms) : QWidget(parent), old_(old) {
    setObjectName(QStringLiteral("themeFade"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(parent->rect());
    anim_.setDuration(ms);
    anim_.setStartValue(1.0);
    anim_.setEndValue(0.0);
    QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      opacity_ = v.toDouble();
      update();
    });
    // The cover deletes itself here, so the pointer crossFade returns is good only until the fade
    // ends.
    QObject::connect(&anim_, &QVariantAnimation::finished, this, [this] {
      hide();
      deleteLater();
    });
    raise();
    show();
    anim_.start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(opacity_);
    p.drawPixmap(rect(), old_);
  }

 private:
  QPixmap old_;
  QVariantAnimation anim_;
  double opacity_ = 1.0;
};

}  // namespace

QWidget* crossFade(QWidget* w, const QPixmap& old, int ms) {
  if (!w || old.isNull() || !w->isVisible()) return nullptr;
  // A second change during a fade starts from what is on screen now.
  for (QWidget* c : w->findChildren<QWidget*>(QStringLiteral("themeFade"), Qt::FindDirectChildrenOnly)) {
    // Hidden at once because deleteLater waits for the event loop, and the old cover would go on
    // painting until then.
    c->hide();
    c->deleteLater();
  }
  return new Cover(w, old, ms);
}

QColor mix(const QColor& a, const QColor& b, double t) {
  // Clamped, so an overshooting t cannot push a channel out of range. Alpha is mixed like the
  // colours: from 0 to 1 at t = 0.25 it is 0.25.
  t = std::clamp(t, 0.0, 1.0);
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

}  // namespace motion
