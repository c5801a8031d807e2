/*
 * Paints the chip and tells a tap from a hold with one single-shot timer. A left press starts the
 * timer; if it runs out before the release, it sets held_ and calls onHold_, and the release then
 * does nothing more. An earlier release stops the timer and can count as a tap. A right press
 * takes the hold path straight away. Painting and sizeHint use the same paddings and font sizes,
 * so both must change together.
 */
#include "ui/kit/person_chip.h"

#include "ui/kit/direction.h"
#include "ui/kit/initials.h"
#include "ui/kit/pal_scope.h"
#include "ui/kit/style.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr double kCircle = 36;  // radius 18
constexpr double kTitlePx = 15, kSubPx = 12;

}  // namespace

PersonChip::PersonChip(const QString& initial, const QString& title, const QString& sub, std::function<void()> onTap,
                       std::function<void()> onHold, QWidget* parent)
    : QWidget(parent), initial_(initial), title_(title), sub_(sub), onTap_(std::move(onTap)), onHold_(std::move(onHold)) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  hold_.setSingleShot(true);
  hold_.setInterval(kHoldMs);
  connect(&hold_, &QTimer::timeout, this, [this] {
    held_ = true;
    if (onHold_) onHold_();
  });
}

QString PersonChip::initialOf(const QString& text) {
  const QStringList first = kit::initialGraphemes(text, 1);
  return first.isEmpty() ? QStringLiteral("?") : first.front().toUpper();
}

QSize PersonChip::sizeHint() const {
  const QFontMetricsF title(st::font(kTitlePx, 700));
  const QFontMetricsF sub(st::font(kSubPx, 400));
  const double text = std::max(title.horizontalAdvance(title_), sub.horizontalAdvance(sub_));
  // The wider of the two lines sets the width, up to 220: text 100 wide gives 8 + 36 + 10 + 100 +
  // 16 = 170, and 220 or more gives 290. The height is 52.
  return {int(std::ceil(8 + kCircle + 10 + std::min(text, 220.0) + 16)), int(8 + kCircle + 8)};
}

void PersonChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  const Neutral& n = pal.neutral();
  p.setPen(Qt::NoPen);
  p.setBrush(st::c(n.fill));
  p.drawRoundedRect(QRectF(rect()), 16, 16);
  // The background is already painted, so a disabled tap fades only the circle and the texts.
  if (!tapOn_) p.setOpacity(0.6);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const double cx = rtl ? width() - 8 - kCircle : 8;
  const QRectF circle(cx, (height() - kCircle) / 2, kCircle, kCircle);
  p.setBrush(pal.primary());
  p.drawEllipse(circle);
  p.setPen(pal.onPrimary());
  p.setFont(st::font(16, 800));
  p.drawText(circle, Qt::AlignCenter, initial_);
  const double textLeft = rtl ? 16 : 8 + kCircle + 10;
  const double textWidth = width() - (8 + kCircle + 10) - 16;
  const QFont tf = st::font(kTitlePx, 700);
  const QFont sf = st::font(kSubPx, 400);
  const double th = QFontMetricsF(tf).height(), sh = QFontMetricsF(sf).height();
  const double top = (height() - th - sh) / 2;
  p.setFont(tf);
  p.setPen(st::c(n.strongText));
  kit::drawName(p, this, QRectF(textLeft, top, textWidth, th), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(tf).elidedText(title_, Qt::ElideRight, textWidth));
  p.setFont(sf);
  p.setPen(st::c(n.mutedText));
  kit::drawText(p, this, QRectF(textLeft, top + th, textWidth, sh), Qt::AlignLeft | Qt::AlignVCenter, sub_);
}

void PersonChip::mousePressEvent(QMouseEvent* e) {
  // Cleared at each press, or the hold before would swallow the next tap.
  held_ = false;
  if (e->button() == Qt::RightButton) {
    held_ = true;
    if (onHold_) onHold_();
    return;
  }
  if (e->button() == Qt::LeftButton) hold_.start();
}

void PersonChip::mouseReleaseEvent(QMouseEvent* e) {
  hold_.stop();
  if (held_ || e->button() != Qt::LeftButton) return;
  // A release outside the chip gives up the tap.
  if (tapOn_ && rect().contains(e->position().toPoint()) && onTap_) onTap_();
}
