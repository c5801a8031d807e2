/*
 * Builds, paints and hit-tests the kit's small controls, and runs the toast and the yes/no
 * question. The painted controls ask kit::pal for colours inside paintEvent, so they depend on
 * where they stand in the widget tree at that moment. Where a control is both drawn and tapped by
 * parts, one geometry method serves both: Seg::itemRect places the items for painting, the cursor
 * and taps, and KeyHint::flow both measures and paints. toast and confirm look up the window's
 * Layers first and do nothing visible without it; confirm then suspends until its dialog finishes.
 */
#include "ui/kit/parts.h"

#include "core/base/async.h"
#include "core/base/i18n.h"
#include "ui/kit/dialog.h"
#include "ui/kit/direction.h"
#include "ui/kit/layers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

// ---------- Box ----------

QColor shadeColor(const QWidget* w, Shade shade) {
  const Pal pal = kit::pal(w);
  switch (shade) {
    case Shade::Surface: return st::c(pal.neutral().surface);
    case Shade::Fill: return st::c(pal.neutral().fill);
    case Shade::PrimarySoft: return pal.primarySoft();
  }
  // Reached only by a value outside the enum; it falls back to the surface colour so that every
  // path returns one.
  return st::c(pal.neutral().surface);
}

// The child is optional: without one the box is just a padded, painted panel. The layout makes the
// child a child widget of the box, which then owns it.
Box::Box(QWidget* child, QMargins padding, std::optional<QColor> color, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), child_(child), color_(color), onTap_(std::move(onTap)) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(padding);
  l->setSpacing(0);
  if (child) l->addWidget(child);
  if (onTap_) setCursor(Qt::PointingHandCursor);
}

// Passes no fixed colour, so paintEvent falls through to the shade. The shade is assigned in the
// body because a delegating constructor cannot initialise members itself.
Box::Box(QWidget* child, QMargins padding, Shade shade, std::function<void()> onTap, QWidget* parent)
    : Box(child, padding, std::nullopt, std::move(onTap), parent) {
  shade_ = shade;
}

void Box::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Neutral& n = kit::pal(this).neutral();
  p.setPen(Qt::NoPen);
  p.setBrush(color_ ? *color_ : shadeColor(this, shade_));
  p.drawRoundedRect(QRectF(rect()), radius_, radius_);
  // The tint lies over the fill instead of replacing it, so it works with any colour or shade. A
  // press outranks hovering: 10% of the strong text colour against 4%.
  if (onTap_ && (hover_ || down_)) {
    QColor tint = st::c(n.strongText);
    tint.setAlphaF(down_ ? 0.10 : 0.04);
    p.setBrush(tint);
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
  }
}

void Box::enterEvent(QEnterEvent*) {
  hover_ = true;
  if (onTap_) update();
}

void Box::leaveEvent(QEvent*) {
  // Drops the press as well, so the pressed tint does not stay behind once the pointer has left.
  hover_ = down_ = false;
  if (onTap_) update();
}

void Box::mousePressEvent(QMouseEvent* e) {
  // A box without onTap, or another button, goes to the QWidget handler, which ignores the event
  // and lets it travel on to the parent. A plain panel inside a tappable one therefore does not
  // swallow the tap.
  if (!onTap_ || e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
  down_ = true;
  update();
}

void Box::mouseReleaseEvent(QMouseEvent* e) {
  if (!onTap_) return QWidget::mouseReleaseEvent(e);
  // The old press state is saved before it is cleared, as the tap test below needs it. A tap takes
  // a press on this box and a release inside it, so dragging off before letting go cancels it.
  const bool was = down_;
  down_ = false;
  update();
  if (was && rect().contains(e->position().toPoint())) onTap_();
}

// ---------- Seg ----------

namespace {
// kSegInsetX keeps a label off the rounded ends of its item.
constexpr double kSegMargin = 4, kSegPadX = 18, kSegPadY = 12, kSegInsetX = 8;
}

QFont Seg::textFont() { return st::font(15, 700); }

// Never negative: an item narrower than the two 8 px insets, or an index out of range (an empty
// rect), gives 0.
double Seg::textRoom(int i) const { return std::max(0.0, itemRect(i).width() - 2 * kSegInsetX); }

Seg::Seg(QStringList labels, int selected, std::function<void(int)> onChanged, bool expand, QWidget* parent)
    : QWidget(parent), labels_(std::move(labels)), selected_(selected), onChanged_(std::move(onChanged)),
      expand_(expand) {
  // Without tracking, move events come only while a button is held, and the hand cursor would not
  // follow plain hovering.
  setMouseTracking(true);
  setSizePolicy(expand ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  for (int i = 0; i < labels_.size(); ++i) {
    // One fade per label, in the same order. Each starts at its end value, so the first selection
    // appears without animation; a selected of -1 leaves them all at 0.
    fades_.push_back(std::make_unique<motion::Fade>(this, motion::kSegMs, i == selected_ ? 1.0 : 0.0));
  }
}

// Does not call onChanged_, so code can move the selection without hearing its own change back. An
// index that matches no item fades them all out.
void Seg::setSelected(int i) {
  selected_ = i;
  for (int k = 0; k < static_cast<int>(fades_.size()); ++k) fades_[k]->to(k == i ? 1.0 : 0.0);
}

double Seg::shownSelected(int i) const {
  return i >= 0 && i < static_cast<int>(fades_.size()) ? fades_[i]->value() : 0.0;
}

// The width each item wants: its label plus 18 px on both sides, so a 50 px label asks for 86.
std::vector<double> Seg::naturalWidths() const {
  const QFontMetricsF fm(textFont());
  std::vector<double> w;
  for (const QString& l : labels_) w.push_back(fm.horizontalAdvance(l) + 2 * kSegPadX);
  return w;
}

QSize Seg::sizeHint() const {
  double w = 2 * kSegMargin;
  for (double x : naturalWidths()) w += x;
  const double h = QFontMetricsF(textFont()).height() + 2 * kSegPadY + 2 * kSegMargin;
  // Rounded up, since cutting off a fraction could leave a label just short of room and bring on
  // the ellipsis.
  return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

// Recomputed from the font and the current size on each call, so there is no cached geometry to
// refresh after a resize. An index out of range gives an empty rect, which contains no point.
QRectF Seg::itemRect(int i) const {
  const double h = height() - 2 * kSegMargin;
  const auto widths = naturalWidths();
  if (i < 0 || i >= static_cast<int>(widths.size())) return {};
  // The first item leads: at the left, or at the right in right-to-left layouts.
  if (expand_) {
    // Equal items while every label fits its share; otherwise each label
    // takes what it needs and the rest (or the want) is shared alike, so a
    // long label in one language does not cut it while short ones have room.
    const double room = width() - 2 * kSegMargin;
    const double each = room / std::max<size_t>(1, widths.size());
    if (std::all_of(widths.begin(), widths.end(), [each](double w) { return w <= each; }))
      return kit::mirrored(this, {kSegMargin + i * each, kSegMargin, each, h});
    double need = 0;
    for (double w : widths) need += w;
    // With 300 px of room for items wanting 60, 80 and 130, an equal 100 is too little for the
    // last. They need 270, so each gets 10 more: 70, 90 and 140. If they want 100, 100 and 200
    // instead, the need of 400 exceeds the room and each is scaled by 300/400, to 75, 75 and 150.
    // The spare is negative then and is not used.
    const double spare = (room - need) / double(widths.size());
    const auto itemWidth = [&](size_t k) { return need <= room ? widths[k] + spare : widths[k] * room / need; };
    double x = kSegMargin;
    for (size_t k = 0; k < size_t(i); ++k) x += itemWidth(k);
    return kit::mirrored(this, {x, kSegMargin, itemWidth(size_t(i)), h});
  }
  double x = kSegMargin;
  for (int k = 0; k < i; ++k) x += widths[k];
  return kit::mirrored(this, {x, kSegMargin, widths[i], h});
}

void Seg::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  const Neutral& n = pal.neutral();
  p.setPen(Qt::NoPen);
  p.setBrush(st::c(n.fill));
  p.drawRoundedRect(QRectF(rect()), 16, 16);
  const QFont font = textFont();
  const QFontMetricsF fm(font);
  p.setFont(font);
  for (int i = 0; i < labels_.size(); ++i) {
    const QRectF r = itemRect(i);
    const double t = shownSelected(i);
    // During a change two items can be partly filled: the old one fades out while the new one
    // fades in. The label colour below uses the same t, so text and fill stay in step.
    if (t > 0) {
      QColor fill = pal.primary();
      fill.setAlphaF(fill.alphaF() * t);
      p.setPen(Qt::NoPen);
      p.setBrush(fill);
      p.drawRoundedRect(r, 12, 12);
    }
    p.setPen(motion::mix(st::c(n.secondaryText), pal.onPrimary(), t));
    kit::drawText(p, this, r, Qt::AlignCenter | Qt::TextSingleLine,
                  fm.elidedText(labels_[i], Qt::ElideRight, textRoom(i)));
  }
}

void Seg::mouseMoveEvent(QMouseEvent* e) {
  bool over = false;
  // The outer 4 px margin belongs to no item, so the pointer turns back to an arrow there.
  for (int i = 0; i < labels_.size(); ++i) over = over || itemRect(i).contains(e->position());
  setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void Seg::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  for (int i = 0; i < labels_.size(); ++i) {
    // The selected item answers too: callers may treat a second tap as "again".
    if (itemRect(i).contains(e->position())) {
      // The tapped item shows selected at once; a caller that rebuilds replaces it anyway.
      setSelected(i);
      // Comes after setSelected, so a callback that asks selected() gets the new position. Nothing
      // of the selector is read after the call.
      if (onChanged_) onChanged_(i);
      return;
    }
  }
}

// ---------- Kpi ----------

Kpi::Kpi(QString label, QString value, std::optional<QString> sub, char32_t icon, std::optional<Ink> valueColor,
         std::optional<Ink> subColor, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), value_(std::move(value)), sub_(std::move(sub)), icon_(icon),
      valueColor_(valueColor), subColor_(subColor) {
  // The painted sub line may be cut with an ellipsis; the tooltip is built from its full text.
  setToolTip(kit::plainTip(sub_.value_or(QString())));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // 92 px of content and 16 px of padding above and below, the same 16 that paintEvent takes off
  // the rect. sizeHint gives the same sum, so change them together.
  setFixedHeight(92 + 32);
}

QColor Kpi::valueLineColor() const {
  return valueColor_ ? valueColor_->of(this) : st::c(kit::pal(this).neutral().strongText);
}

// Without a given colour, only the first character decides: "+5%" takes the success colour, "-5%"
// the danger colour, while "5%" and a missing sub line are muted.
QColor Kpi::subLineColor() const {
  if (subColor_) return subColor_->of(this);
  const QString s = sub_.value_or(QString());
  if (s.startsWith(QLatin1Char('+'))) return st::c(st::kSuccess);
  if (s.startsWith(QLatin1Char('-'))) return st::c(kit::pal(this).neutral().danger);
  return st::c(kit::pal(this).neutral().mutedText);
}

void Kpi::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Neutral& n = kit::pal(this).neutral();
  p.setPen(Qt::NoPen);
  p.setBrush(st::c(n.surface));
  p.drawRoundedRect(QRectF(rect()), 16, 16);
  const QRectF box = QRectF(rect()).adjusted(16, 16, -16, -16);
  // Caption row.
  st::drawIcon(p, kit::mirrored(this, QRectF(box.left(), box.top(), 18, 20)), icon_, 18, st::c(n.mutedText));
  const QFont capFont = st::font(14, 400);
  p.setFont(capFont);
  p.setPen(st::c(n.secondaryText));
  // The caption starts 26 px in: 18 for the icon and 8 of gap. Its width loses the same 26, so the
  // text ends at the padding.
  const QRectF cap = kit::mirrored(this, QRectF(box.left() + 26, box.top(), box.width() - 26, 20));
  kit::drawText(p, this, cap, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QFontMetricsF(capFont).elidedText(label_, Qt::ElideRight, cap.width()));
  // Sub line at the bottom, then the value above it.
  const QFont subFont = st::font(13, 600);
  // The lower part is laid out from the bottom up: the sub line stands on the padding and the
  // value ends 4 px above it.
  const double subH = QFontMetricsF(subFont).height();
  const QRectF subRect(box.left(), box.bottom() - subH, box.width(), subH);
  // A space stands in for a missing or empty sub, so *sub_ is read only when it holds text. The
  // height comes from the font, so the value sits at the same level with or without a sub line.
  const QString sub = sub_.value_or(QString()).isEmpty() ? QStringLiteral(" ") : *sub_;
  p.setFont(subFont);
  p.setPen(subLineColor());
  kit::drawText(p, this, subRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                QFontMetricsF(subFont).elidedText(sub, Qt::ElideRight, subRect.width()));
  // The value shrinks to fit the width, never grows.
  QFont valueFont = st::font(26, 800);
  const double natural = QFontMetricsF(valueFont).horizontalAdvance(value_);
  // Scales the font by the share that fits: a value 240 px wide in a 168 px box takes a 26 px font
  // to 18.2, cut to 18. It stops at 8 px, so an extremely long value can still be wider than the
  // box.
  if (natural > box.width() && natural > 0) {
    valueFont.setPixelSize(std::max(8, static_cast<int>(valueFont.pixelSize() * box.width() / natural)));
  }
  // Measured with the full-size font even when the value has shrunk, so the line keeps its place
  // and a smaller value is centred in it.
  const double valueH = QFontMetricsF(st::font(26, 800)).height();
  p.setFont(valueFont);
  p.setPen(valueLineColor());
  kit::drawText(p, this, QRectF(box.left(), subRect.top() - 4 - valueH, box.width(), valueH),
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, value_);
}

// ---------- KeyHint ----------

KeyHint::KeyHint(std::vector<std::pair<QString, QString>> items, QWidget* parent)
    : QWidget(parent), items_(std::move(items)) {
  QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

// One walk both measures (p null) and paints, so the height reported to the layout always matches
// the rows drawn at that width. Painting changes nothing in the positions.
int KeyHint::flow(int width, QPainter* p) const {
  const QFont keyFont = st::font(12, 700), labelFont = st::font(12, 400);
  const QFontMetricsF km(keyFont), lm(labelFont);
  const double capH = km.height() + 4;
  const double lineH = std::max(capH, lm.height());
  const Neutral& n = kit::pal(this).neutral();
  double x = 0, y = 0;
  for (const auto& [key, label] : items_) {
    const double capW = km.horizontalAdvance(key) + 14;
    const double w = capW + 6 + lm.horizontalAdvance(label);
    // Wraps before an item that would cross the edge: at width 100 with items of 60, the second
    // would run from 74 to 134, so it starts a new row. The x > 0 test keeps an item wider than
    // the whole row from leaving an empty row above it.
    if (x > 0 && x + w > width) {
      x = 0;
      y += lineH + 6;
    }
    if (p) {
      const QRectF cap = kit::mirrored(this, QRectF(x, y + (lineH - capH) / 2, capW, capH), width);
      p->setPen(Qt::NoPen);
      p->setBrush(st::c(n.fill));
      p->drawRoundedRect(cap, 6, 6);
      p->setFont(keyFont);
      p->setPen(st::c(n.secondaryText));
      kit::drawText(*p, this, cap, Qt::AlignCenter, key);
      p->setFont(labelFont);
      p->setPen(st::c(n.mutedText));
      kit::drawText(*p, this, kit::mirrored(this, QRectF(x + capW + 6, y, w - capW - 6 + 1, lineH), width),
                    Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    // The 14 px gap is added after the wrap test, so an item that exactly fills the row still
    // fits.
    x += w + 14;
  }
  return items_.empty() ? 0 : static_cast<int>(std::ceil(y + lineH));
}

int KeyHint::heightForWidth(int w) const { return flow(w, nullptr); }

// The height depends on the width, so the hint assumes 400 px; at other widths heightForWidth
// gives the real height.
QSize KeyHint::sizeHint() const { return {400, flow(400, nullptr)}; }

void KeyHint::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  flow(width(), &p);
}

// ---------- IconBadge ----------

namespace {
class BadgeDot : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Neutral& n = kit::pal(this).neutral();
    p.setPen(Qt::NoPen);
    // A disc in the surface colour lies under the red one, which is inset by 2 px. The rim that
    // remains sets the dot apart from the icon behind it.
    p.setBrush(st::c(n.surface));
    p.drawEllipse(QRectF(rect()));
    p.setBrush(st::c(n.danger));
    p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
  }
};
// An 11 px dot and a 2 px rim on each side, 15 px in all.
constexpr int kDot = 11 + 4;
}  // namespace

IconBadge::IconBadge(QWidget* child, bool show, QWidget* parent) : QWidget(parent), show_(show) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(child);
  // The dot stays out of the layout so it can overlap the child; resizeEvent places it. It lets
  // the mouse through, or its corner would block clicks meant for the child.
  dot_ = new BadgeDot(this);
  dot_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dot_->resize(kDot, kDot);
  dot_->setVisible(show);
  dot_->raise();
}

void IconBadge::setShow(bool show) {
  show_ = show;
  dot_->setVisible(show);
}

void IconBadge::resizeEvent(QResizeEvent*) {
  // The sums cancel out to width() - kDot and 0, so the dot touches the top corner: in a 40 px
  // badge it starts at 25. Right-to-left layouts put it at the left edge.
  dot_->move(layoutDirection() == Qt::RightToLeft ? 0 : width() - 2 - kDot + 2, 2 - 2);
  dot_->raise();
}

// ---------- Empty, headings, rows ----------

IconCircle::IconCircle(char32_t icon, double size, double iconPx, bool fill, double opacity, QWidget* parent)
    : QWidget(parent), icon_(icon), iconPx_(iconPx), fill_(fill), opacity_(opacity) {
  setFixedSize(static_cast<int>(size), static_cast<int>(size));
}

void IconCircle::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  QColor soft = pal.primary();
  // An opacity of 0 does not mean invisible: it selects the palette's own soft colour, as Empty
  // does. A value above 0 thins the primary colour to that alpha.
  if (opacity_ > 0) {
    soft.setAlphaF(opacity_);
  } else {
    soft = pal.primarySoft();
  }
  p.setPen(Qt::NoPen);
  p.setBrush(soft);
  p.drawEllipse(QRectF(rect()));
  st::drawIcon(p, QRectF(rect()), icon_, iconPx_, pal.primary(), fill_);
}

Empty::Empty(char32_t icon, const QString& title, std::optional<QString> text, QWidget* action, QWidget* parent)
    : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(24, 24, 24, 24);
  l->setSpacing(0);
  // This stretch and the equal one at the end share the free height, which keeps the block in the
  // middle.
  l->addStretch(1);
  l->addWidget(new IconCircle(icon, 72, 34, false, 0, this), 0, Qt::AlignHCenter);
  l->addSpacing(16);
  title_ = new Label(title, 18, 700, Tone::Strong, this);
  title_->setAlignment(Qt::AlignCenter);
  l->addWidget(title_);
  // Without a text no label is made and text_ stays null, which setTexts checks. An empty string
  // still makes the label, so it can be filled later.
  if (text) {
    l->addSpacing(8);
    text_ = new Label(*text, 15, 400, Tone::Muted, this);
    text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text_->setWrap(true);
    l->addWidget(text_);
  }
  if (action) {
    l->addSpacing(16);
    l->addWidget(action, 0, Qt::AlignHCenter);
  }
  l->addStretch(1);
}

void Empty::setTexts(const QString& title, const QString& text) {
  title_->setText(title);
  if (text_) text_->setText(text);
}

SectionTitle::SectionTitle(const QString& title, QWidget* action, QWidget* parent) : QWidget(parent) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(4, 16, 4, 8);
  auto* t = new Label(title, 13, 700, Tone::Muted, this);
  t->setLetterSpacing(0.3);
  // The title takes all the spare width, which pushes the action to the far end.
  l->addWidget(t, 1);
  if (action) l->addWidget(action);
}

PanelTitle::PanelTitle(const QString& title, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 14);
  l->addWidget(new Label(title, 16, 800, Tone::Strong, this));
}

TileRow::TileRow(const std::vector<QWidget*>& children, QWidget* parent) : QWidget(parent) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(16);
  for (QWidget* c : children) {
    QSizePolicy sp = c->sizePolicy();
    // With Ignored the layout disregards the width a child would like, so the equal stretch alone
    // divides the row. Under another policy a child with a long text could claim more than its
    // share.
    sp.setHorizontalPolicy(QSizePolicy::Ignored);
    sp.setHorizontalStretch(1);
    c->setSizePolicy(sp);
    l->addWidget(c, 1);
  }
  // Every child is as tall as the tallest one.
  int tallest = 0;
  // Needs passes of its own, as the tallest is known only after every child has been asked: hints
  // of 124 and 90 give both a minimum of 124. It is measured once, here; a child that grows later
  // does not raise the others.
  for (QWidget* c : children) tallest = std::max(tallest, c->sizeHint().height());
  for (QWidget* c : children) c->setMinimumHeight(tallest);
}

// ---------- Chip ----------

Chip::Chip(const QString& label, bool selected, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), label_(label), selected_(selected), onTap_(std::move(onTap)) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

namespace {
constexpr double kChipPadX = 14;
}

QFont Chip::textFont() { return st::font(15, 600); }

// sizeHint adds the same padding, so at its hinted size the chip has room for the whole label;
// squeezed below the padding it gives 0.
double Chip::textRoom() const { return std::max(0.0, width() - 2 * kChipPadX); }

QSize Chip::sizeHint() const {
  const QFontMetricsF fm(textFont());
  return {static_cast<int>(std::ceil(fm.horizontalAdvance(label_) + 2 * kChipPadX)),
          static_cast<int>(std::ceil(fm.height() + 24))};
}

void Chip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Pal pal = kit::pal(this);
  p.setPen(Qt::NoPen);
  p.setBrush(selected_ ? pal.primary() : st::c(pal.neutral().fill));
  // Half the height as radius makes the ends full half circles at any font height.
  p.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  p.setFont(textFont());
  p.setPen(selected_ ? pal.onPrimary() : st::c(pal.neutral().strongText));
  kit::drawText(p, this, QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, label_);
}

void Chip::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
}

// ---------- helpers ----------

namespace kit {

// Returns the text unchanged when a key is refused, so callers can assign the result without
// checking. "<" on an empty text leaves it empty.
QString applyKey(const QString& text, const QString& key, int maxDec) {
  if (key == QLatin1String("<")) return text.left(std::max<qsizetype>(0, text.size() - 1));
  if (key == QLatin1String(".")) {
    // A second dot is ignored. On an empty text the dot brings its own zero, giving "0.".
    if (text.contains(QLatin1Char('.'))) return text;
    return text.isEmpty() ? QStringLiteral("0.") : text + QLatin1Char('.');
  }
  // A lone zero is replaced rather than extended: "0" and then "5" reads "5", not "05".
  const QString candidate = (text == QLatin1String("0") && key != QLatin1String("00")) ? key : text + key;
  const qsizetype dot = candidate.indexOf(QLatin1Char('.'));
  // "12.34" and then "5" would have three decimals, so with maxDec 2 it stays "12.34". "00" is
  // taken or refused as a whole: after "1.2" it adds nothing, though one zero would fit. The
  // length limit is 12 digits, with the dot not counted.
  const bool decimalsOk = dot < 0 || candidate.size() - dot - 1 <= maxDec;
  const bool lengthOk = candidate.size() - (dot < 0 ? 0 : 1) <= 12;
  return decimalsOk && lengthOk ? candidate : text;
}

void SuggestedNumber::key(const QString& key, int maxDec) {
  // Clearing before applyKey makes the first key act on an empty field, so "." there gives "0.".
  if (!typed_) {
    typed_ = true;
    text_.clear();
  }
  text_ = applyKey(text_, key, maxDec);
}

namespace {

class Toast : public Floating {
 public:
  Toast(Layers* host, const QString& message, bool error) : Floating(host), error_(error) {
    // toast() finds the notice it has to replace by this name, so the two must match.
    setObjectName(QStringLiteral("toast"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* l = new QHBoxLayout(this);
    // The left margin makes room for the icon painted by paintEvent: 16 px inset, 20 of icon and
    // 10 of gap.
    l->setContentsMargins(16 + 20 + 10, 14, 16, 14);
    auto* text = new Label(message, 15, 400, Tone::Strong, this);
    text->setColor(QColor(Qt::white));
    text->setWrap(true);
    l->addWidget(text);
    // Comes last, because place() measures the height from the finished layout.
    place();
  }
  void place() override {
    auto* host = parentWidget();
    // Keeps 16 px free on each side, within 200 to 520 px: a 400 px window gives 368, a 1000 px
    // one 520.
    const int w = std::min(520, std::max(200, host->width() - 32));
    // A layout whose height does not depend on its width answers -1, and the size hint is used
    // instead.
    const int h = layout()->heightForWidth(w) > 0 ? layout()->heightForWidth(w) : layout()->sizeHint().height();
    setGeometry((host->width() - w) / 2, host->height() - h - 24, w, h);
    raise();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(st::c(kit::pal(this).neutral().toastBackground));
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    st::drawIcon(p, kit::mirrored(this, QRectF(16, 0, 20, height())),
                 error_ ? st::icon::kToastError : st::icon::kToastOk, 20,
                 st::c(error_ ? st::kToastError : st::kToastOk));
  }

 private:
  bool error_;
};

}  // namespace

void toast(QWidget* context, const QString& message, bool error) {
  Layers* host = Layers::of(context);
  if (!host) return;
  // Only one notice shows at a time. The old one is hidden at once because deleteLater waits for
  // the event loop, and both would show until then.
  for (QWidget* old : host->findChildren<QWidget*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly)) {
    old->hide();
    old->deleteLater();
  }
  auto* t = new Toast(host, message, error);
  t->show();
  // A newer toast may delete this one before its time is up; the guard turns null then and the
  // timer does nothing.
  QPointer<QWidget> guard(t);
  async::singleShot(async::ms(error ? kToastErrorMs : kToastMs), t, [guard] {
    if (!guard) return;
    guard->hide();
    guard->deleteLater();
  });
}

namespace {
constexpr int kConfirmWidth = 460;
}  // namespace

// The texts are taken by value because the coroutine suspends: references to the caller's strings
// could dangle before it resumes.
QCoro::Task<bool> confirm(QWidget* context, QString title, std::optional<QString> text, std::optional<QString> yes,
                          bool danger) {
  if (!Layers::of(context)) co_return false;
  // Shared with the confirming button, so it can be read after the dialog has closed, whatever has
  // become of the button. It starts as false, so any other way of closing counts as a no.
  auto answer = std::make_shared<bool>(false);
  auto* d = new Dialog(title, kConfirmWidth);
  d->setObjectName(QStringLiteral("confirm"));
  if (text) {
    auto* body = new Label(*text, 16, 400, Tone::Secondary, d->card());
    body->setObjectName(QStringLiteral("confirmText"));
    body->setWrap(true);
    d->body()->addWidget(body);
  }
  auto* cancel = new Button(i18n::t(QStringLiteral("Отмена")), Button::Kind::Outlined, [d] { d->finish(); }, d->card());
  cancel->setObjectName(QStringLiteral("confirmCancel"));
  auto* ok = new Button(yes.value_or(i18n::t(QStringLiteral("Да"))), danger ? Button::Kind::Danger : Button::Kind::Filled,
                        [d, answer] {
                          *answer = true;
                          d->finish();
                        },
                        d->card());
  ok->setObjectName(QStringLiteral("confirmYes"));
  d->buttons()->addWidget(cancel);
  d->buttons()->addWidget(ok);
  // An answer that names its object ("Буйрутманы жокко чыгаруу") widens the
  // question rather than being cut.
  const QMargins margins = d->card()->layout()->contentsMargins();
  // Both buttons must exist by now, as their hints depend on the translated words. If they need
  // 500 px with the spacing and the margins are 24 each, the card becomes 548 wide; shorter
  // answers leave it at 460.
  const int answers = cancel->sizeHint().width() + d->buttons()->spacing() + ok->sizeHint().width();
  d->setCardWidth(std::max(kConfirmWidth, answers + margins.left() + margins.right()));
  d->setFocusTarget(ok);
  co_await Dialog::exec(context, d);
  co_return *answer;
}

}  // namespace kit
