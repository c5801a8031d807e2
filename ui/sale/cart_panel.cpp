/*
 * Shows the current receipt with its held neighbours, buyer, lines and totals, and reports taps
 * through the callbacks in Actions without changing a cart itself. The constructor builds the
 * widgets once; _cartPanel then refills them from Carts::cur() and has to run again after a change
 * to the cart. CartLines paints its rows itself: relayout measures them, and painting and hit
 * testing share the same rectangles. Several parts keep a key of what they last showed and skip
 * the costly setters while it is unchanged.
 */
#include "ui/sale/cart_panel.h"

#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/base/util.h"
#include "core/session/session.h"
#include "ui/kit/chip_row.h"
#include "ui/kit/direction.h"
#include "ui/kit/parts.h"
#include "ui/sale/sale_catalogue.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

// One glyph of the icon font in a fixed square; its colour and fill can change.
class CartGlyph : public QWidget {
 public:
  CartGlyph(char32_t code, double px, QWidget* parent = nullptr) : QWidget(parent), code_(code), px_(px) {
    // The square leaves 2 px around the glyph: 22 px gets a square of 26.
    setFixedSize(int(px + 4), int(px + 4));
    // Presses pass through to the widget below, so a tap on an icon counts for the box around it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // No colour: the palette's secondary text.
  void setLook(std::optional<QColor> color, bool fill) {
    color_ = color;
    fill_ = fill;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The palette's colour is looked up at each paint and follows the theme; a colour given to
    // setLook stays until the next call.
    const QColor c = color_ ? *color_ : st::c(kit::pal(this).neutral().secondaryText);
    st::drawIcon(p, QRectF(rect()), code_, px_, c, fill_);
  }

 private:
  char32_t code_;
  double px_;
  std::optional<QColor> color_;
  bool fill_ = false;
};

namespace {

constexpr double kPanelRadius = 24;
constexpr double kDisabledOpacity = 0.5;
constexpr int kSide = 16;
constexpr int kRowPad = 10;
constexpr int kGap = 6;

using i18n::txt;

// A thin line between parts.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), st::c(kit::pal(this).neutral().divider));
  }
};

Label* named(Label* l, const char* name) {
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

// The last widget on the left takes all spare width and so pushes the right one to the edge. In
// {icon, text} the icon keeps its size and the text stretches. A null right is left out.
QWidget* row(std::initializer_list<QWidget*> left, QWidget* right, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  for (QWidget* c : left) h->addWidget(c, c == *(left.end() - 1) ? 1 : 0);
  if (right) h->addWidget(right);
  return w;
}

// The lines or the empty notice. Its height is whatever the rows under it
// leave: the notice's wrapped text must not claim a height for its width.
class LinesStack : public QStackedWidget {
 public:
  using QStackedWidget::QStackedWidget;
  bool hasHeightForWidth() const override { return false; }
};

QFont titleFont() { return st::font(15.5, 600); }
QFont subFont() { return st::font(13); }
QFont figureFont() { return st::font(16, 700); }

}  // namespace

// ---------- lines ----------

CartLines::CartLines(std::function<void(Part, const QString&)> onTap, QWidget* parent)
    : QAbstractScrollArea(parent), onTap_(std::move(onTap)) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
}

// Turns the receipt's lines into ready texts, so painting never goes back to the cart. The key is
// kept to name the line when it is tapped.
void CartLines::setLines(const std::vector<CartLine>& lines) {
  rows_.clear();
  rows_.reserve(lines.size());
  for (const CartLine& l : lines) {
    Row r;
    r.key = l.key();
    r.title = l.title();
    r.sub = util::qtyStr(l.qty) + QStringLiteral(" × ") + App::I().m(l.price);
    r.qty = util::qtyStr(l.qty);
    r.sum = App::I().m(l.sum());
    rows_.push_back(std::move(r));
  }
  relayout();
  viewport()->update();
}

void CartLines::relayout() {
  // What is left for the title after both sides, two buttons, the quantity, the sum and the four
  // gaps between them, but at least 40.
  const int textW = std::max(40, viewport()->width() - 2 * kSide - kButton * 2 - kQtyWidth - kSumWidth - 4 * kGap);
  const QFontMetricsF title(titleFont());
  const QFontMetricsF sub(subFont());
  // Measured heights hold for one text width only, so a new width empties the cache. Otherwise it
  // survives setLines, and a scan measures only titles not seen before.
  if (textW != measuredWidth_) {
    titleHeights_.clear();
    measuredWidth_ = textW;
  }
  int y = 0;
  for (Row& r : rows_) {
    auto known = titleHeights_.constFind(r.title);
    // A new title is wrapped in a box of practically endless height, then capped at two lines, the
    // same limit that paintEvent passes to drawLines.
    if (known == titleHeights_.constEnd())
      known = titleHeights_.insert(
          r.title, std::min(title.boundingRect(QRectF(0, 0, textW, 1e6), Qt::TextWordWrap, r.title).height(),
                            title.lineSpacing() * 2));
    r.titleHeight = *known;
    r.top = y;
    // The taller of the button and the text block, plus padding. A title of 40 and a sub line of
    // 16.5 need ceil(58.5) = 59, so the row is 79 high if the button is no taller than 59.
    r.height = std::max(kButton, int(std::ceil(r.titleHeight + 2 + sub.height()))) + 2 * kRowPad;
    // The extra pixel belongs to the divider, which paintEvent draws just above the next row.
    y += r.height + 1;
  }
  // Rows 500 high in a viewport of 300 scroll from 0 to 200; rows that fit give the range 0 to 0.
  verticalScrollBar()->setRange(0, std::max(0, y - viewport()->height()));
  verticalScrollBar()->setPageStep(viewport()->height());
  verticalScrollBar()->setSingleStep(24);
}

void CartLines::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  // The viewport's width decides how titles wrap and its height how far the rows scroll, so both
  // need working out again.
  relayout();
}

// A row reads title, -, quantity, +, sum in the reading direction.
QRect CartLines::minusRect(const Row& r) const {
  const int right = viewport()->width() - kSide - kSumWidth - kGap;
  // Counted back from the right edge of the buttons: plus, gap, quantity, gap, minus. The top is
  // in the coordinates of the whole list, before scrolling.
  return place({right - kButton * 2 - kQtyWidth - 2 * kGap, r.top + (r.height - kButton) / 2, kButton, kButton});
}

QRect CartLines::plusRect(const Row& r) const {
  const int right = viewport()->width() - kSide - kSumWidth - kGap;
  return place({right - kButton, r.top + (r.height - kButton) / 2, kButton, kButton});
}

// Takes a rectangle laid out left to right and turns it for the reading direction. Painting and
// hit testing both come through here, so a button is tapped where it is drawn.
QRect CartLines::place(const QRect& ltr) const {
  return kit::mirrored(this, QRectF(ltr), viewport()->width()).toRect();
}

std::pair<CartLines::Part, int> CartLines::hit(const QPoint& p) const {
  // Row tops ignore scrolling, so the offset is added to the point: a tap at 10 in a list scrolled
  // by 200 looks for the row at 210.
  const int y = p.y() + verticalScrollBar()->value();
  for (int i = 0; i < int(rows_.size()); ++i) {
    const Row& r = rows_[size_t(i)];
    if (y < r.top || y >= r.top + r.height) continue;
    const QPoint at(p.x(), y);
    // The buttons lie inside the row, so they are tested before the row as a whole. A divider, or
    // the space below the last row, belongs to no part.
    if (minusRect(r).contains(at)) return {Part::Minus, i};
    if (plusRect(r).contains(at)) return {Part::Plus, i};
    return {Part::Row, i};
  }
  return {Part::None, -1};
}

void CartLines::mousePressEvent(QMouseEvent* e) {
  // Another mouse button stores None, which the release then ignores.
  pressed_ = e->button() == Qt::LeftButton ? hit(e->position().toPoint()) : std::make_pair(Part::None, -1);
}

void CartLines::mouseReleaseEvent(QMouseEvent* e) {
  const auto was = pressed_;
  pressed_ = {Part::None, -1};
  // A tap counts only when the release lands on the same part of the same row as the press. The
  // match also shows that the index is still within rows_, even if setLines ran in between.
  if (e->button() != Qt::LeftButton || was.first == Part::None || hit(e->position().toPoint()) != was) return;
  // Copied, not referenced: the callback may lead to setLines, which clears rows_ while the key is
  // still in use.
  const QString key = rows_[size_t(was.second)].key;
  if (onTap_) onTap_(was.first, key);
}

void CartLines::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  p.setRenderHint(QPainter::Antialiasing);
  const Neutral& n = kit::pal(this).neutral();
  const int offset = verticalScrollBar()->value();
  // The painter works in list coordinates from here on, so the dirty rectangle is moved by the
  // same offset before rows outside it are skipped.
  p.translate(0, -offset);
  const QRect dirty = e->rect().translated(0, offset);
  const int w = viewport()->width();
  const QFont title = titleFont(), sub = subFont(), figure = figureFont();
  const QFontMetricsF subFm(sub);
  for (size_t i = 0; i < rows_.size(); ++i) {
    const Row& r = rows_[i];
    if (r.top > dirty.bottom() || r.top + r.height < dirty.top()) continue;
    if (i) p.fillRect(QRect(kSide, r.top - 1, w - 2 * kSide, 1), st::c(n.divider));
    const QRect minus = minusRect(r), plus = plusRect(r);
    // The same sum as in relayout. The two must change together, or a title would wrap differently
    // from the height measured for it.
    const int textW = w - kSide - kSumWidth - kButton * 2 - kQtyWidth - 4 * kGap - kSide;
    const double titleH = r.titleHeight;
    // Centres title, a gap of 2 and sub line as one block: in a row of 84 with a title of 40 and a
    // sub line of 16, the text starts 13 below the top.
    const double textTop = r.top + (r.height - titleH - 2 - subFm.height()) / 2;
    p.setPen(st::c(n.strongText));
    sale_catalogue::drawLines(p, kit::mirrored(this, QRectF(kSide, textTop, textW, titleH + 1), w), r.title, title, 2);
    p.setFont(sub);
    p.setPen(st::c(n.secondaryText));
    kit::drawText(p, this, kit::mirrored(this, QRectF(kSide, textTop + titleH + 2, textW, subFm.height()), w),
                  Qt::AlignLeft | Qt::AlignTop, subFm.elidedText(r.sub, Qt::ElideRight, textW));
    for (const auto& [rect, glyph] : {std::pair{minus, st::icon::kMinus}, std::pair{plus, st::icon::kPlus}}) {
      p.setPen(Qt::NoPen);
      p.setBrush(st::c(n.fill));
      p.drawRoundedRect(QRectF(rect), 12, 12);
      st::drawIcon(p, QRectF(rect), glyph, 20, st::c(n.strongText));
    }
    p.setFont(figure);
    p.setPen(st::c(n.strongText));
    // The quantity starts after whichever button stands further left, which holds in both reading
    // directions. QRect::right() is the last pixel inside, hence the + 1: a button 40 wide at 100
    // has right() 139, and the quantity starts at 146.
    const QRect qty(std::min(minus.right(), plus.right()) + 1 + kGap, r.top, kQtyWidth, r.height);
    kit::drawText(p, this, QRectF(qty), Qt::AlignCenter, r.qty);
    kit::drawText(p, this, QRectF(place(QRect(w - kSide - kSumWidth, r.top, kSumWidth, r.height))),
                  Qt::AlignRight | Qt::AlignVCenter, r.sum);
  }
}

// ---------- panel ----------

CartPanel::CartPanel(Actions actions, QWidget* parent) : QWidget(parent), a_(std::move(actions)) {
  setFixedWidth(kWidth);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(heldRow());
  col->addWidget(buyerBox());

  linesStack_ = new LinesStack(this);
  // Any callback may be unset, so each is tested before the call.
  lines_ = new CartLines([this](CartLines::Part part, const QString& key) {
    if (part == CartLines::Part::Minus && a_.minus) a_.minus(key);
    if (part == CartLines::Part::Plus && a_.plus) a_.plus(key);
    if (part == CartLines::Part::Row && a_.edit) a_.edit(key);
  }, linesStack_);
  lines_->setObjectName(QStringLiteral("cartLines"));
  empty_ = new Empty(st::icon::kSale, txt("Чек пуст"), txt("Отсканируйте товар или нажмите на него слева"), nullptr,
                     linesStack_);
  empty_->setObjectName(QStringLiteral("cartEmpty"));
  linesStack_->addWidget(lines_);
  linesStack_->addWidget(empty_);
  // In a low window the lines give way, down to one row (they scroll), so
  // that the figures and the pay button under them keep their room.
  linesStack_->setMinimumHeight(CartLines::kButton + 2 * kRowPad);
  col->addWidget(linesStack_, 1);
  QWidget* bottom = footer();
  // With a fixed height here and a stretch of 1 on the lines, spare height goes to the lines.
  bottom->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  col->addWidget(bottom);
  // Must come last: the refresh writes to widgets made by all the steps above.
  _cartPanel();
}

void CartPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Rounded on the side that faces the catalogue only.
  const QRectF r(rect());
  const QColor surface = st::c(kit::pal(this).neutral().surface);
  p.setPen(Qt::NoPen);
  p.setBrush(surface);
  p.drawRoundedRect(r, kPanelRadius, kPanelRadius);
  // The plain rectangle starts 24 px in and covers the two right corners, so only the left ones
  // stay round.
  p.fillRect(r.adjusted(kPanelRadius, 0, 0, 0), surface);
}

void CartPanel::_cartPanel() {
  const Cart& cart = Carts::cur();
  // Worked out once per refresh, so that the bonus rows and the total rest on the same result.
  const BonusResult bonus = cart.bonus();
  showHeld();
  showBuyer(cart);
  if (cart.lines.empty()) {
    linesStack_->setCurrentWidget(empty_);
  } else {
    lines_->setLines(cart.lines);
    linesStack_->setCurrentWidget(lines_);
  }
  showFooter(cart, bonus);
}

QWidget* CartPanel::heldRow() {
  auto* bar = new QWidget(this);
  bar->setFixedHeight(kHeldRowHeight);
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(kSide, 12, 12, 12);
  h->setSpacing(6);
  heldScroll_ = new ChipRow(bar);
  heldScroll_->setObjectName(QStringLiteral("heldRow"));
  h->addWidget(heldScroll_, 1);

  auto* add = new IconButton(st::icon::kNewReceipt, 22, [this] { if (a_.newCart) a_.newCart(); }, bar);
  add->setObjectName(QStringLiteral("newCart"));
  add->setToolTip(kit::plainTip(txt("Отложить и начать новый чек")));
  add->setFocusPolicy(Qt::NoFocus);
  h->addWidget(add);
  clear_ = new IconButton(st::icon::kBin, 22, [this] { if (a_.clearCart) a_.clearCart(); }, bar);
  clear_->setObjectName(QStringLiteral("clearCart"));
  clear_->setToolTip(kit::plainTip(txt("Очистить чек")));
  clear_->setColor(st::c(st::kDanger));
  clear_->setFocusPolicy(Qt::NoFocus);
  h->addWidget(clear_);
  return bar;
}

void CartPanel::showHeld() {
  const auto& list = Carts::list();
  QStringList labels;
  for (const Carts::CartPtr& c : list) {
    QString label = i18n::in("tab", "Чек") + u' ' + c->name;
    // Counts lines, not pieces: three lines on receipt 1 read "Чек 1 · 3", and an empty receipt
    // shows its name alone.
    if (!c->lines.empty()) label += QStringLiteral(" · ") + QString::number(c->lines.size());
    labels << label;
  }
  // With a single empty receipt there is nothing to clear.
  clear_->setVisible(list.size() > 1 || !Carts::cur().lines.empty());
  // The chips are remade only when a label or the selection changed.
  const QString shown = labels.join(u'\n') + u'\n' + QString::number(Carts::index());
  if (shown == heldShown_) return;
  heldShown_ = shown;
  auto* chips = new QWidget;
  auto* ch = new QHBoxLayout(chips);
  ch->setContentsMargins(0, 0, 0, 0);
  ch->setSpacing(8);
  QWidget* selected = nullptr;
  for (int i = 0; i < labels.size(); ++i) {
    auto* chip = new Chip(labels[i], i == Carts::index(), [this, i] { if (a_.selectCart) a_.selectCart(i); }, chips);
    chip->setObjectName(QStringLiteral("heldChip"));
    chip->setAccessibleName(labels[i]);
    ch->addWidget(chip);
    if (i == Carts::index()) selected = chip;
  }
  ch->addStretch(1);
  heldScroll_->setRow(chips, selected);
}

QWidget* CartPanel::buyerBox() {
  auto* inner = new QWidget;
  auto* h = new QHBoxLayout(inner);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  buyerIcon_ = new CartGlyph(st::icon::kPerson, 22, inner);
  h->addWidget(buyerIcon_);
  buyerText_ = named(new Label(QString(), 16, 400, Tone::Muted, inner), "buyerText");
  h->addWidget(buyerText_, 1);
  // Towards the end of the reading direction.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  h->addWidget(new CartGlyph(rtl ? st::icon::kArrowStart : st::icon::kArrowEnd, 18, inner));
  auto* box = new Box(inner, QMargins(14, 12, 14, 12), std::nullopt, [this] { if (a_.client) a_.client(); });
  box->setObjectName(QStringLiteral("buyerBox"));
  buyerBox_ = box;
  auto* pad = new QWidget(this);
  auto* padL = new QVBoxLayout(pad);
  padL->setContentsMargins(kSide, 0, kSide, 8);
  padL->addWidget(box);
  return pad;
}

void CartPanel::showBuyer(const Cart& cart) {
  const bool has = cart.client.has_value();
  const Pal pal = kit::pal(this);
  // Set before the look is compared, because one client can replace another without any change of
  // look.
  buyerText_->setText(has ? textOf(member(*cart.client, "name")) + QStringLiteral("  ") +
                                kit::ltrIn(this, textOf(member(*cart.client, "phone")))
                          : txt("Покупатель без карточки"));
  // Looks are set only when they change: each setter repaints its widget.
  const QString look = QString::number(has) + pal.accent->id + QString::number(pal.dark);
  if (look == buyerLook_) return;
  buyerLook_ = look;
  buyerBox_->setColor(st::c(pal.neutral().fill));
  buyerIcon_->setLook(has ? std::optional<QColor>(pal.primary()) : std::nullopt, has);
  buyerText_->setFontPx(16, has ? 600 : 400);
  buyerText_->setTone(has ? Tone::Primary : Tone::Muted);
}

QWidget* CartPanel::footer() {
  auto* f = new QWidget(this);
  auto* col = new QVBoxLayout(f);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new Divider(f));
  auto* body = new QWidget(f);
  auto* b = new QVBoxLayout(body);
  b->setContentsMargins(kSide, 12, kSide, 12);
  b->setSpacing(8);
  col->addWidget(body);

  itemsCount_ = named(new Label(QString(), 15, 400, Tone::Secondary, body), "itemsCount");
  itemsTotal_ = named(new Label(QString(), 15, 600, Tone::Strong, body), "itemsTotal");
  b->addWidget(row({itemsCount_}, itemsTotal_, body));

  // Empty at first; showFooter adds a row when a receipt has more bonuses than any before it.
  bonusSlot_ = new QVBoxLayout;
  bonusSlot_->setContentsMargins(0, 0, 0, 0);
  bonusSlot_->setSpacing(8);
  b->addLayout(bonusSlot_);

  discountIcon_ = new CartGlyph(st::icon::kDiscount, 20, body);
  discountText_ = named(new Label(QString(), 15, 600, Tone::Strong, body), "discountText");
  discountAmount_ = named(new Label(QString(), 15, 700, Tone::Strong, body), "discountAmount");
  discountAmount_->setColor(st::c(st::kDanger));
  auto* inner = row({discountIcon_, discountText_}, discountAmount_, body);
  // The box has its callback at all times; the flag kept by showFooter decides at the moment of
  // the tap whether it does anything.
  discount_ = new Box(inner, QMargins(12, 8, 12, 8), std::nullopt, [this] {
    if (discountTappable_ && a_.discount) a_.discount();
  }, body);
  discount_->setObjectName(QStringLiteral("discountRow"));
  b->addWidget(discount_);

  total_ = named(new Label(QString(), 26, 800, Tone::Strong, body), "total");
  b->addWidget(row({new Label(txt("Итого"), 20, 700, Tone::Strong, body)}, total_, body));

  pay_ = new Button(txt("Оплатить"), Button::Kind::Filled, [this] { if (a_.pay) a_.pay(); }, body);
  pay_->setObjectName(QStringLiteral("payButton"));
  pay_->setIcon(st::icon::kPayment, 24);
  pay_->setFixedHeight(kPayHeight);
  pay_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pay_->setFocusPolicy(Qt::NoFocus);
  // Half opacity marks the disabled button. showFooter turns the whole effect on and off and
  // leaves the opacity alone.
  payFade_ = new QGraphicsOpacityEffect(pay_);
  payFade_->setOpacity(kDisabledOpacity);
  pay_->setGraphicsEffect(payFade_);
  pay_->setEnabled(false);  // as for an empty receipt; showFooter switches both together
  b->addWidget(pay_);

  hint_ = named(new Label(txt("F12 — оплата · F3 — клиент · F4 — скидка · Ctrl+1…8 — разделы"), 12, 400, Tone::Muted,
                          body),
                "hotkeysHint");
  hint_->setAlignment(Qt::AlignCenter);
  b->addWidget(hint_);
  return f;
}

void CartPanel::showFooter(const Cart& cart, const BonusResult& bonus) {
  const Pal pal = kit::pal(this);
  const QColor red = st::c(st::kDanger);
  itemsCount_->setText(i18n::t(QStringLiteral("Товары: {n}"), Json{{"n", util::qtyStr(cart.count())}}));
  itemsTotal_->setText(App::I().m(cart.itemsTotal()));

  // One row per rule that gave something. Rows are kept and refilled: a
  // scan usually changes an amount, rarely the number of rules.
  while (bonusRows_.size() < bonus.applied.size()) {
    BonusRow b;
    auto* text = new QWidget;
    auto* tc = new QVBoxLayout(text);
    tc->setContentsMargins(0, 0, 0, 0);
    tc->setSpacing(0);
    b.text = named(new Label(QString(), 15, 700, Tone::Strong, text), "bonusText");
    b.sub = new Label(QString(), 12.5, 400, Tone::Secondary, text);
    tc->addWidget(b.text);
    tc->addWidget(b.sub);
    b.amount = named(new Label(QString(), 15, 700, Tone::Primary), "bonusAmount");
    b.icon = new CartGlyph(st::icon::kGift, 20);
    // Made without a parent; adding it to the slot's layout puts it into the footer.
    b.row = row({b.icon, text}, b.amount, nullptr);
    bonusSlot_->addWidget(b.row);
    bonusRows_.push_back(b);
  }
  for (size_t i = 0; i < bonusRows_.size(); ++i) {
    BonusRow& b = bonusRows_[i];
    // Spare rows are hidden, not deleted: after three bonuses, a receipt with one shows the first
    // row and keeps two for later.
    if (i >= bonus.applied.size()) {
      b.row->hide();
      continue;
    }
    const AppliedBonus& a = bonus.applied[i];
    const bool gift = !a.gift.isEmpty();
    // A gift has its own name above and the rule's title below. A money bonus has only the title,
    // so its second line is hidden.
    b.text->setText(gift ? a.gift : a.title);
    b.sub->setText(a.title);
    // isVisibleTo asks about the label's own state; isVisible would be false whenever the panel
    // itself is not on screen.
    if (b.sub->isVisibleTo(b.row) != gift) b.sub->setVisible(gift);
    b.amount->setText(gift ? txt("подарок") : QStringLiteral("−") + util::money(a.discount, App::I().currency()));
    // Kept for each row, since a row just added has no colour yet while older ones may already
    // have the right one.
    if (b.accent != pal.accent->id + QString::number(pal.dark)) {
      b.accent = pal.accent->id + QString::number(pal.dark);
      b.icon->setLook(pal.primary(), false);
    }
    b.row->show();
  }

  // The receipt's own discount or promo code; loyalty bonuses stand above.
  const bool can = App::I().canDiscount();
  const double base = cart.baseDiscount();
  const bool given = base > 0;
  if (given) {
    // The promo code is named first, then the percentage, as in "Скидка 10%"; a discount with
    // neither gets the plain word.
    QString label = txt("Скидка");
    if (cart.promo)
      label = i18n::in("cart", "Промокод") + u' ' + textOf(member(*cart.promo, "code"));
    else if (cart.percent)
      label = txt("Скидка") + u' ' + util::qtyStr(*cart.percent) + u'%';
    discountText_->setText(label);
    discountAmount_->setText(QStringLiteral("−") + App::I().m(base));
  } else {
    discountText_->setText(txt("Скидка или промокод"));
  }
  // Needs both the right to give discounts and a receipt with lines.
  discountTappable_ = can && !cart.lines.empty();
  // Every value the setters below depend on must be in this key, or a change in it would not show.
  const QString look = QString::number(given) + QString::number(can) + QString::number(discountTappable_) +
                       pal.accent->id + QString::number(pal.dark);
  if (look != discountLook_) {
    discountLook_ = look;
    discountText_->setColor(given ? std::optional<QColor>(red) : std::nullopt);
    discountText_->setTone(can ? Tone::Primary : Tone::Muted);
    // Without a discount the amount keeps its old text and is only hidden.
    discountAmount_->setVisible(given);
    discountIcon_->setLook(given ? std::optional<QColor>(red) : std::nullopt, false);
    discount_->setColor(st::c(pal.neutral().fill));
    discount_->setCursor(discountTappable_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }

  const QString total = App::I().m(cart.total(bonus));
  total_->setText(total);
  const bool empty = cart.lines.empty();
  pay_->setText(empty ? txt("Оплатить") : txt("Оплатить") + QStringLiteral("  ") + kit::ltrIn(pay_, total));
  // True when the button is in the wrong state: enabled on an empty receipt or disabled on one
  // with lines. Button and fade then switch together, so the fade is on exactly while the receipt
  // is empty.
  if (pay_->isEnabled() == empty) {
    pay_->setEnabled(!empty);
    payFade_->setEnabled(empty);
  }
  // The hint shows until the preference is stored as false.
  const bool hint = Prefs::getBool(QStringLiteral("hotkeysHint")).value_or(true);
  if (hint_->isVisibleTo(this) != hint) hint_->setVisible(hint);
}
