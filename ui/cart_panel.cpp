/*
 * Draws the current receipt beside the catalogue: the held receipts, the buyer, the lines and a
 * footer with discounts, total and payment. Nothing is updated in place: _cartPanel reads the
 * current cart, builds a complete new content widget and swaps it for the old one, so a change in
 * the cart shows only after it runs again. The bonuses are worked out once per build and handed to
 * the footer. The panel does not change the cart itself; taps call the functions in Actions, and
 * one that is not set is skipped.
 */
#include "ui/cart_panel.h"

#include "core/i18n.h"
#include "core/prefs.h"
#include "core/session.h"
#include "core/util.h"
#include "ui/common.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr double kPanelRadius = 24;
constexpr double kDisabledOpacity = 0.5;

// The texts are Cyrillic UTF-8 literals that double as translation keys, so they must be decoded
// as UTF-8 to be found.
QString txt(const char* text) { return i18n::t(QString::fromUtf8(text)); }

// One glyph of the icon font in a fixed square.
class Glyph : public QWidget {
 public:
  // The square is 4 px larger than the glyph, 26 for a size of 22. Without a color the theme's
  // secondary text color is looked up at each paint, so it follows a change of theme.
  Glyph(char32_t code, double px, std::optional<QColor> color, bool fill = false, QWidget* parent = nullptr)
      : QWidget(parent), code_(code), px_(px), color_(color), fill_(fill) {
    setFixedSize(int(px + 4), int(px + 4));
    // Lets a tap on the icon through to the box or row around it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = color_ ? *color_ : st::c(common::pal(this).neutral().secondaryText);
    st::drawIcon(p, QRectF(rect()), code_, px_, c, fill_);
  }

 private:
  char32_t code_;
  double px_;
  std::optional<QColor> color_;
  bool fill_;
};

// A thin line between rows.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), st::c(common::pal(this).neutral().divider));
  }
};

// A line row: a tap outside its buttons opens the line editor.
class LineRow : public QWidget {
 public:
  LineRow(std::function<void()> onTap, QWidget* parent = nullptr) : QWidget(parent), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // Accepting the press makes this row the one that gets the release. By default a widget ignores
  // it and the press would go on to the parent.
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Letting go outside the row cancels the tap. The callback may rebuild the panel; the row
    // outlives it because old content is deleted later, not at once.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// Hands the label back, so naming fits inside the expression that creates it.
Label* named(Label* l, const char* name) {
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

QWidget* row(std::initializer_list<QWidget*> left, QWidget* right, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  // The last widget on the left takes the spare width, which pushes the right one to the edge;
  // icons before it keep their size. The layout gives all of them the row as parent, whatever
  // parent they were created with.
  for (QWidget* c : left) h->addWidget(c, c == *(left.end() - 1) ? 1 : 0);
  if (right) h->addWidget(right);
  return w;
}

}  // namespace

CartPanel::CartPanel(Actions actions, QWidget* parent) : QWidget(parent), a_(std::move(actions)) {
  setFixedWidth(kWidth);
  // The layout has to exist before _cartPanel runs, because that adds its content to it.
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  _cartPanel();
}

void CartPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Rounded on the side that faces the catalogue only.
  QPainterPath path;
  // The rounded and the plain rectangle overlap. The winding rule fills the overlap, where the
  // default odd-even rule would leave a hole.
  path.setFillRule(Qt::WindingFill);
  const QRectF r(rect());
  path.addRoundedRect(r, kPanelRadius, kPanelRadius);
  // Starts 24 px from the left and so squares off the right corners while the left ones stay
  // round.
  path.addRect(r.adjusted(kPanelRadius, 0, 0, 0));
  p.fillPath(path.simplified(), st::c(common::pal(this).neutral().surface));
}

void CartPanel::_cartPanel() {
  const Cart& cart = Carts::cur();
  const BonusResult bonus = cart.bonus();
  auto* next = new QWidget(this);
  auto* col = new QVBoxLayout(next);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(heldRow(next));
  auto* buyer = buyerBox(cart, next);
  auto* pad = new QWidget(next);
  auto* padL = new QVBoxLayout(pad);
  padL->setContentsMargins(16, 0, 16, 8);
  padL->addWidget(buyer);
  col->addWidget(pad);
  // The lines alone stretch, so the footer stays at the bottom whatever their number.
  col->addWidget(lines(cart, next), 1);
  col->addWidget(footer(cart, bonus, next));
  if (content_) {
    // A rebuild may be started by a button inside the old content, so that must live until its
    // handler has returned. Hiding it takes it out of the layout at once, and the two never share
    // the height.
    content_->hide();
    content_->deleteLater();
  }
  content_ = next;
  layout()->addWidget(next);
  // Shows the new content now; a child added to a visible parent would otherwise stay hidden until
  // events are next processed.
  next->show();
}

QWidget* CartPanel::heldRow(QWidget* parent) {
  auto* bar = new QWidget(parent);
  bar->setFixedHeight(kHeldRowHeight);
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(16, 12, 12, 12);
  h->setSpacing(6);

  auto* scroll = new QScrollArea(bar);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setFocusPolicy(Qt::NoFocus);
  // Has no parent yet: setWidget below hands it to the scroll area, which then owns it.
  auto* chips = new QWidget;
  auto* ch = new QHBoxLayout(chips);
  ch->setContentsMargins(0, 0, 0, 0);
  ch->setSpacing(8);
  const auto& list = Carts::list();
  for (int i = 0; i < int(list.size()); ++i) {
    const Cart& c = *list[size_t(i)];
    QString label = txt("Чек") + u' ' + c.name;
    // Counts lines and not pieces: a receipt with one product taken twice adds 1. An empty receipt
    // shows its name only.
    if (!c.lines.empty()) label += QStringLiteral(" · ") + QString::number(c.lines.size());
    // The index is copied into the callback and holds only as long as the list keeps its order, so
    // the panel has to be rebuilt when receipts are added or removed.
    auto* chip = new Chip(label, i == Carts::index(), [this, i] { if (a_.selectCart) a_.selectCart(i); }, chips);
    chip->setObjectName(QStringLiteral("heldChip"));
    chip->setAccessibleName(label);
    ch->addWidget(chip);
  }
  ch->addStretch(1);
  scroll->setWidget(chips);
  h->addWidget(scroll, 1);

  auto* add = new IconButton(st::icon::kNewReceipt, 22, [this] { if (a_.newCart) a_.newCart(); }, bar);
  add->setObjectName(QStringLiteral("newCart"));
  add->setToolTip(common::plainTip(txt("Отложить и начать новый чек")));
  // Buttons here take no focus, so a click leaves the keyboard where it was and a later Enter or
  // Space does not press them again.
  add->setFocusPolicy(Qt::NoFocus);
  h->addWidget(add);
  // A single empty receipt has nothing to clear. With several, even an empty one gets the button.
  if (list.size() > 1 || !Carts::cur().lines.empty()) {
    auto* clear = new IconButton(st::icon::kBin, 22, [this] { if (a_.clearCart) a_.clearCart(); }, bar);
    clear->setObjectName(QStringLiteral("clearCart"));
    clear->setToolTip(common::plainTip(txt("Очистить чек")));
    clear->setColor(st::c(st::kDanger));
    clear->setFocusPolicy(Qt::NoFocus);
    h->addWidget(clear);
  }
  return bar;
}

QWidget* CartPanel::buyerBox(const Cart& cart, QWidget* parent) {
  const Pal pal = common::pal(this);
  auto* inner = new QWidget;
  auto* h = new QHBoxLayout(inner);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(10);
  // One flag sets the whole look: with a client the icon is filled and in the primary color and
  // the text bold; without one both are muted.
  const bool has = cart.client.has_value();
  h->addWidget(new Glyph(st::icon::kPerson, 22, has ? std::optional<QColor>(pal.primary()) : std::nullopt, has, inner));
  QString text = txt("Покупатель без карточки");
  if (has) text = textOf(member(*cart.client, "name")) + QStringLiteral("  ") + textOf(member(*cart.client, "phone"));
  auto* label = named(new Label(text, 16, has ? 600 : 400, has ? Tone::Primary : Tone::Muted, inner), "buyerText");
  h->addWidget(label, 1);
  // Asked of the panel, since the inner widget has no parent yet and could not inherit the
  // direction.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  auto* arrow = new Glyph(st::icon::kArrowEnd, 18, std::nullopt, false, inner);
  if (rtl) arrow->setLayoutDirection(Qt::RightToLeft);
  h->addWidget(arrow);
  auto* box = new Box(inner, QMargins(14, 12, 14, 12), st::c(pal.neutral().fill), [this] { if (a_.client) a_.client(); },
                      parent);
  box->setObjectName(QStringLiteral("buyerBox"));
  return box;
}

QWidget* CartPanel::lines(const Cart& cart, QWidget* parent) {
  if (cart.lines.empty()) {
    auto* empty = new Empty(st::icon::kSale, txt("Чек пуст"), txt("Отсканируйте товар или нажмите на него слева"),
                            nullptr, parent);
    empty->setObjectName(QStringLiteral("cartEmpty"));
    return empty;
  }
  auto* scroll = new QScrollArea(parent);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* list = new QWidget;
  auto* col = new QVBoxLayout(list);
  col->setContentsMargins(16, 0, 16, 0);
  col->setSpacing(0);
  for (size_t i = 0; i < cart.lines.size(); ++i) {
    // Goes before each row but the first, so three lines get two dividers.
    if (i) col->addWidget(new Divider(list));
    col->addWidget(_line(cart.lines[i]));
  }
  // Takes up the rest of the height, so a few rows stay at the top instead of spreading out.
  col->addStretch(1);
  scroll->setWidget(list);
  return scroll;
}

QWidget* CartPanel::_line(const CartLine& line) {
  // The callbacks keep a copy of the key and not the line, which may have moved or gone from the
  // cart by the time of the tap.
  const QString key = line.key();
  auto* w = new LineRow([this, key] { if (a_.edit) a_.edit(key); });
  w->setObjectName(QStringLiteral("line"));
  w->setAccessibleName(key);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 10, 0, 10);
  h->setSpacing(6);
  auto* text = new QWidget(w);
  // Mouse events on the text reach the row, which opens the editor; the quantity and the sum below
  // do the same. Only the two buttons keep their own clicks.
  text->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* tc = new QVBoxLayout(text);
  tc->setContentsMargins(0, 0, 0, 0);
  tc->setSpacing(2);
  auto* title = named(new Label(line.title(), 15.5, 600, Tone::Strong, text), "lineTitle");
  title->setWrap(true);
  // Room for two lines of a wrapped title and 2 px more: a line spacing of 20 gives 42. A longer
  // title cannot make the row grow further.
  title->setMaximumHeight(int(QFontMetricsF(title->labelFont()).lineSpacing() * 2 + 2));
  tc->addWidget(title);
  // Shows the quantity and the price of one unit; their result for the line stands at the right
  // end.
  tc->addWidget(named(new Label(util::qtyStr(line.qty) + QStringLiteral(" × ") + App::I().m(line.price), 13, 400,
                                Tone::Secondary, text),
                      "lineSub"));
  h->addWidget(text, 1);

  auto* minus = new IconButton(st::icon::kMinus, 20, [this, key] { if (a_.minus) a_.minus(key); }, w);
  minus->setObjectName(QStringLiteral("lineMinus"));
  minus->setFixedSize(kQtyButton, kQtyButton);
  minus->setFocusPolicy(Qt::NoFocus);
  h->addWidget(minus);
  auto* qty = named(new Label(util::qtyStr(line.qty), 16, 700, Tone::Strong, w), "lineQty");
  qty->setAlignment(Qt::AlignCenter);
  // Fixed widths here and for the sum keep the buttons in one column from row to row, however long
  // the numbers are.
  qty->setFixedWidth(48);
  qty->setAttribute(Qt::WA_TransparentForMouseEvents);
  h->addWidget(qty);
  auto* plus = new IconButton(st::icon::kPlus, 20, [this, key] { if (a_.plus) a_.plus(key); }, w);
  plus->setObjectName(QStringLiteral("linePlus"));
  plus->setFixedSize(kQtyButton, kQtyButton);
  plus->setFocusPolicy(Qt::NoFocus);
  h->addWidget(plus);
  auto* sum = named(new Label(App::I().m(line.sum()), 16, 700, Tone::Strong, w), "lineSum");
  sum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  sum->setFixedWidth(96);
  sum->setAttribute(Qt::WA_TransparentForMouseEvents);
  h->addWidget(sum);
  return w;
}

// Rows from top to bottom: the item count and sum, one row per applied bonus, the receipt's own
// discount, the total, the pay button and the key hint. The bonus passed in must belong to this
// cart, as the total is computed from it.
QWidget* CartPanel::footer(const Cart& cart, const BonusResult& bonus, QWidget* parent) {
  const Pal pal = common::pal(this);
  const QColor red = st::c(st::kDanger);
  auto* f = new QWidget(parent);
  auto* col = new QVBoxLayout(f);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  col->addWidget(new Divider(f));
  auto* body = new QWidget(f);
  auto* b = new QVBoxLayout(body);
  b->setContentsMargins(16, 12, 16, 12);
  b->setSpacing(8);
  col->addWidget(body);

  const double items = cart.itemsTotal();
  b->addWidget(row({named(new Label(i18n::t(QStringLiteral("Товары: {n}"), Json{{"n", util::qtyStr(cart.count()).toStdString()}}),
                                    15, 400, Tone::Secondary, body),
                          "itemsCount")},
                   named(new Label(App::I().m(items), 15, 600, Tone::Strong, body), "itemsTotal"), body));

  for (const AppliedBonus& a : bonus.applied) {
    // A bonus either gives an item or takes money off. For a gift the item's name comes first with
    // the bonus title in small type below, and a word replaces the amount; otherwise the title
    // stands alone beside the sum taken off.
    const bool gift = !a.gift.isEmpty();
    auto* text = new QWidget(body);
    auto* tc = new QVBoxLayout(text);
    tc->setContentsMargins(0, 0, 0, 0);
    tc->setSpacing(0);
    tc->addWidget(named(new Label(gift ? a.gift : a.title, 15, 700, Tone::Strong, text), "bonusText"));
    if (gift) tc->addWidget(new Label(a.title, 12.5, 400, Tone::Secondary, text));
    auto* amount = named(new Label(gift ? txt("подарок")
                                        : QStringLiteral("−") + util::money(a.discount, App::I().currency()),
                                   15, 700, Tone::Primary, body),
                         "bonusAmount");
    b->addWidget(row({new Glyph(st::icon::kGift, 20, pal.primary(), false, body), text}, amount, body));
  }

  // The receipt's own discount or promo code; loyalty bonuses stand above.
  const bool can = App::I().canDiscount();
  const double base = cart.baseDiscount();
  QString label;
  // Stays null when no discount applies; row then leaves the right side out.
  Label* amount = nullptr;
  std::optional<QColor> iconColor;
  Label* text = nullptr;
  // A promo code is named before a percentage, and a percentage before a plain sum: 10 percent
  // reads as Скидка 10%, a fixed sum as Скидка alone. The amount decides, so a code or percentage
  // that takes nothing off shows the invitation instead.
  if (base > 0) {
    if (cart.promo)
      label = txt("Промокод") + u' ' + textOf(member(*cart.promo, "code"));
    else if (cart.percent)
      label = txt("Скидка") + u' ' + util::qtyStr(*cart.percent) + u'%';
    else
      label = txt("Скидка");
    text = named(new Label(label, 15, 600, Tone::Strong, body), "discountText");
    text->setColor(red);
    amount = named(new Label(QStringLiteral("−") + App::I().m(base), 15, 700, Tone::Strong, body), "discountAmount");
    amount->setColor(red);
    iconColor = red;
  } else {
    text = named(new Label(txt("Скидка или промокод"), 15, 600, can ? Tone::Primary : Tone::Muted, body),
                 "discountText");
  }
  // Needs both the right to give discounts and something to discount. Otherwise the box gets no
  // callback, though the row is still drawn.
  const bool tappable = can && !cart.lines.empty();
  auto* discountInner = row({new Glyph(st::icon::kDiscount, 20, iconColor, false, body), text}, amount, body);
  auto* discount = new Box(discountInner, QMargins(12, 8, 12, 8), st::c(pal.neutral().fill),
                           tappable ? std::function<void()>([this] { if (a_.discount) a_.discount(); }) : nullptr, body);
  discount->setObjectName(QStringLiteral("discountRow"));
  b->addWidget(discount);

  auto* total = named(new Label(App::I().m(cart.total(bonus)), 26, 800, Tone::Strong, body), "total");
  b->addWidget(row({new Label(txt("Итого"), 20, 700, Tone::Strong, body)}, total, body));

  const bool empty = cart.lines.empty();
  // Computed from the same bonuses as the total above, so the button cannot name another sum. An
  // empty receipt shows no amount.
  const QString payText = empty ? txt("Оплатить") : txt("Оплатить") + QStringLiteral("  ") + App::I().m(cart.total(bonus));
  auto* pay = new Button(payText, Button::Kind::Filled, [this] { if (a_.pay) a_.pay(); }, body);
  pay->setObjectName(QStringLiteral("payButton"));
  pay->setIcon(st::icon::kPayment, 24);
  pay->setFixedHeight(kPayHeight);
  pay->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  pay->setFocusPolicy(Qt::NoFocus);
  if (empty) {
    pay->setEnabled(false);
    // Disabling stops the clicks, and the effect fades the whole button to half. The button owns
    // the effect and deletes it with itself.
    auto* fade = new QGraphicsOpacityEffect(pay);
    fade->setOpacity(kDisabledOpacity);
    pay->setGraphicsEffect(fade);
  }
  b->addWidget(pay);

  // Shown until the preference is stored as false; a till that has never set it gets the hint.
  if (Prefs::getBool(QStringLiteral("hotkeysHint")).value_or(true)) {
    auto* hint = named(new Label(txt("F12 — оплата · F3 — клиент · F4 — скидка · Ctrl+1…8 — разделы"), 12, 400,
                                 Tone::Muted, body),
                       "hotkeysHint");
    hint->setAlignment(Qt::AlignCenter);
    b->addWidget(hint);
  }
  return f;
}
