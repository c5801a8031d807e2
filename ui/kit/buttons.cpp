/*
 * Paints and runs two tappable widgets in the palette of their scope: a text button with an
 * optional leading icon, and a square icon button. In Button, sizeHint() and paintEvent() must
 * agree on font, side padding and the 8 px icon gap, or the text is cut at the button's own width.
 * The mouse handlers keep the hover and press state that the tint shows, and a left release inside
 * the widget runs the callback. Button also takes Enter and Space, through the same click().
 */
#include "ui/kit/buttons.h"

#include "ui/kit/direction.h"
#include "ui/kit/label.h"
#include "ui/kit/pal_scope.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

Button::Button(const QString& text, Kind kind, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), text_(text), kind_(kind), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  // Reached by Tab, never taken by a click: a tap leaves the keyboard where
  // it was (a search field that takes scans keeps it).
  setFocusPolicy(kind == Kind::Text ? Qt::NoFocus : Qt::TabFocus);
  // The layout follows sizeHint() exactly, so a setter that changes the content's size has to call
  // updateGeometry(), or the button keeps its old width.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_Hover);
}

void Button::setText(const QString& text) {
  text_ = text;
  updateGeometry();
  update();
}

void Button::setIcon(char32_t codePoint, double px) {
  icon_ = codePoint;
  iconPx_ = px;
  updateGeometry();
}

void Button::setMaxTextWidth(int px) {
  maxText_ = px;
  updateGeometry();
}

void Button::setTextTone(std::optional<QColor> color) {
  textColor_ = color;
  update();
}

void Button::click() {
  if (onTap_) onTap_();
}

QFont Button::textFont() const {
  switch (kind_) {
    case Kind::Filled:
    case Kind::Danger: return st::font(17, 700);
    case Kind::Outlined: return st::font(16, 600);
    case Kind::Text: return st::font(16, 600);
  }
  return st::font(16, 600);
}

// What remains after both paddings and the icon with its gap, never below 0: a Filled button 140
// wide with a 20 px icon leaves 140 - 40 - 28 = 72.
double Button::textRoom() const {
  const double iconW = icon_ ? iconPx_ + 8 : 0;
  return std::max(0.0, width() - 2 * sidePadding() - iconW);
}

double Button::sidePadding() const {
  switch (kind_) {
    case Kind::Filled:
    case Kind::Danger: return 20;
    case Kind::Outlined: return 18;
    case Kind::Text: return 12;
  }
  return 16;
}

QSize Button::sizeHint() const {
  const QFontMetricsF fm(textFont());
  // Rounded up, so the text never meets the ellipsis at its own width.
  int textW = static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 2;
  // 0 sets no limit. The cap is on the text alone; icon and padding are added to it, and
  // paintEvent() elides the text to what textRoom() then finds.
  if (maxText_ > 0) textW = std::min(textW, maxText_);
  const int iconW = icon_ ? static_cast<int>(iconPx_) + 8 : 0;
  const int sides = static_cast<int>(2 * sidePadding());
  switch (kind_) {
    case Kind::Filled:
    // A text measuring 80.3 px becomes 81 + 2 = 83, which with 40 of padding makes a button 123
    // wide; very short texts stop at 64.
    case Kind::Danger: return {std::max(64, textW + iconW + sides), 56};
    case Kind::Outlined: return {std::max(56, textW + iconW + sides), 52};
    case Kind::Text: return {std::max(48, textW + iconW + sides), 48};
  }
  return {};
}

void Button::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A disabled button stays in place, faded, so the layout does not jump.
  if (!isEnabled()) p.setOpacity(0.45);
  const Pal pal = kit::pal(this);
  const Neutral& n = pal.neutral();
  QColor bg = Qt::transparent, fg;
  switch (kind_) {
    case Kind::Filled:
      bg = pal.primary();
      fg = pal.onPrimary();
      break;
    case Kind::Danger:
      bg = st::c(st::kDanger);
      fg = Qt::white;
      break;
    case Kind::Outlined:
      bg = st::c(n.fill);
      fg = st::c(n.strongText);
      break;
    case Kind::Text: fg = pal.primary(); break;
  }
  if (textColor_) fg = *textColor_;
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const double radius = kind_ == Kind::Text ? 12 : 16;
  // The Text kind keeps the transparent background and so has no fill, only the tint below.
  if (bg.alpha() > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(r, radius, radius);
  }
  if (hover_ || down_) {
    QColor tint = st::c(n.strongText);
    // A press outweighs hover, so the tint deepens while the button is held.
    tint.setAlphaF(down_ ? 0.10 : 0.04);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(r, radius, radius);
  }
  if (hasFocus() && kind_ != Kind::Text) {
    QColor ring = pal.primary();
    ring.setAlphaF(0.45);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    // The 2 px pen straddles its path; the inset of 1 keeps the whole ring on the button, and the
    // radius shrinks by the same 1 to stay parallel to the edge.
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
  }
  const QFont f = textFont();
  const QFontMetricsF fm(f);
  const double iconW = icon_ ? iconPx_ + 8 : 0;
  const QString shown = fm.elidedText(text_, Qt::ElideRight, textRoom());
  const double contentW = iconW + fm.horizontalAdvance(shown);
  // Icon and text are centred as one block: at width 140, a 20 px icon and 60 px of text take 88,
  // so the icon starts at 26 and the text at 54. Both are placed left to right here and flipped by
  // mirrored() when drawn.
  double x = (width() - contentW) / 2;
  // The icon leads the text: on its left, or on its right in right-to-left layouts.
  if (icon_) {
    st::drawIcon(p, kit::mirrored(this, QRectF(x, 0, iconPx_, height())), *icon_, iconPx_, fg);
    x += iconW;
  }
  p.setFont(f);
  p.setPen(fg);
  p.drawText(kit::mirrored(this, QRectF(x, 0, contentW - iconW + 1, height())),
             Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

void Button::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void Button::leaveEvent(QEvent*) {
  hover_ = false;
  down_ = false;
  update();
}

void Button::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  down_ = true;
  update();
}

void Button::mouseReleaseEvent(QMouseEvent* e) {
  // Read before it is cleared: a release counts only if the press began on this button and the
  // pointer has not left since.
  const bool was = down_;
  down_ = false;
  update();
  // The callback runs last, when the press state is already cleared and the repaint asked for.
  if (was && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) click();
}

void Button::keyPressEvent(QKeyEvent* e) {
  // Holding the key down taps once; its repeats go to the base class like any other key.
  if (!e->isAutoRepeat() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
    click();
    return;
  }
  QWidget::keyPressEvent(e);
}

IconButton::IconButton(char32_t codePoint, double px, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), icon_(codePoint), px_(px), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setFixedSize(48, 48);
}

void IconButton::setIcon(char32_t codePoint, bool fill) {
  icon_ = codePoint;
  fill_ = fill;
  update();
}

void IconButton::setColor(std::optional<QColor> color) {
  color_ = color;
  update();
}

void IconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Neutral& n = kit::pal(this).neutral();
  if (hover_) {
    QColor tint = st::c(n.strongText);
    tint.setAlphaF(0.06);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
  }
  // Without a colour of its own the icon takes the palette's secondary text colour at each paint,
  // so it follows a change of palette.
  st::drawIcon(p, QRectF(rect()), icon_, px_, color_ ? *color_ : st::c(n.secondaryText), fill_);
}

void IconButton::enterEvent(QEnterEvent*) {
  hover_ = true;
  update();
}

void IconButton::leaveEvent(QEvent*) {
  hover_ = false;
  update();
}

// Letting go outside the 48 x 48 square drops the tap, and an empty callback is skipped.
void IconButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
}
