/*
 * Builds the sale screen's modal dialogs and hands back what the cashier chose. Each dialog shares
 * a draft or an answer, held by shared_ptr, with the coroutine that opened it: a button or key
 * fills it and calls finish(), and the coroutine reads it after Dialog::exec returns. An answer
 * left unwritten means the dialog was closed without a choice. Three of the dialogs only report;
 * editLine changes the cart itself, and a discount reaches the cart through applyDiscount. Numbers
 * being typed stay text with a decimal point, are shown with a comma and are parsed with util::toD
 * when a value is needed.
 */
#include "ui/sale/sale_dialogs.h"

#include "core/sales/biz.h"
#include "core/base/i18n.h"
#include "core/loyalty/promos.h"
#include "core/session/session.h"
#include "core/base/util.h"
#include "ui/kit/parts.h"
#include "ui/kit/dialog.h"
#include "ui/kit/numpad.h"
#include "ui/kit/scan_guard.h"
#include "ui/kit/value_cell.h"
#include "ui/kit/wrap.h"

#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QApplication>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace sale_dialogs {
namespace {

constexpr int kPickerWidth = 560;
constexpr int kVariationWidth = 170;
// The boxes share the card's width in as many columns as fit at this width.
constexpr int kVariationMinWidth = 150;
constexpr int kVariationGap = 10;
// Past this the variation boxes scroll inside the picker.
constexpr int kPickerListMax = 420;
constexpr int kQtyWidth = 340;
constexpr int kEditorWidth = 420;
constexpr int kDiscountWidth = 380;
constexpr double kKeyHeight = 64;
constexpr int kQtyDecimals = 3;
constexpr int kMoneyDecimals = 2;
// A variation with no more than this in stock counts as out of stock.
constexpr double kStockEps = 0.0001;
constexpr int kPromoChips = 8;
// Tapping one of these percents answers and closes the dialog at once, without a press on the
// apply button.
constexpr std::array<int, 4> kPercentChips = {5, 10, 15, 20};
constexpr double kBigPx = 40;

// These strings serve both as the mode of DiscountDialog and as DiscountAnswer::kind, and
// applyDiscount compares against them, so a changed spelling has to change for every user of the
// answer. kNone is only an answer: the selector offers no such mode.
const QString kAmount = QStringLiteral("amount");
const QString kPct = QStringLiteral("pct");
const QString kPromo = QStringLiteral("promo");
const QString kNone = QStringLiteral("none");

using i18n::txt;

// A number text as the cashier reads it: a comma for the point, "0" while empty.
QString shown(const QString& text) {
  if (text.isEmpty()) return QStringLiteral("0");
  QString out = text;
  return out.replace(QLatin1Char('.'), QLatin1Char(','));
}

// The text the keypad goes on editing from a stored number.
QString editable(double value) { return util::qtyStr(value).replace(QLatin1Char(','), QLatin1Char('.')); }

// The number followed by its unit, when there is one.
QString withUnit(const QString& text, const QString& unit) {
  // The comma is put in here, for display only; the edited text keeps its point. "1.25" with the
  // unit "kg" gives "1,25 kg", and an empty text gives "0 kg".
  return unit.isEmpty() ? shown(text) : shown(text) + QLatin1Char(' ') + unit;
}


Label* bigNumber() {
  auto* l = new Label(QString(), kBigPx, 700, Tone::Strong);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

// One set of options for the three dialogs that take numbers. Enter on the pad runs the same
// action as the dialog's confirming button. onTab stays empty unless there is a second cell to
// jump to, which only the line editor has.
Numpad* keypad(std::function<void(const QString&)> onKey, std::function<void()> onEnter,
               std::function<void()> onTab = nullptr) {
  Numpad::Options o;
  o.onKey = std::move(onKey);
  o.onEnter = std::move(onEnter);
  o.onTab = std::move(onTab);
  o.allowDecimal = true;
  o.keyHeight = kKeyHeight;
  o.hardware = true;
  return new Numpad(std::move(o));
}

// Appends to the end of the dialog's button row, so the order of calls is the order on screen. A
// button that has to come first is inserted by hand, as the line editor does with its remove
// button.
Button* button(Dialog* d, const char* text, Button::Kind kind, const char* name, std::function<void()> onTap) {
  auto* b = new Button(txt(text), kind, std::move(onTap));
  b->setObjectName(QString::fromLatin1(name));
  d->buttons()->addWidget(b);
  return b;
}

// ---------- variation picker ----------

QWidget* variationBox(const Json& product, const Json& variation, bool available,
                      std::function<void()> onTap) {
  auto* col = new QWidget;
  auto* l = new QVBoxLayout(col);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(4);
  const QString label = Biz::variationLabel(variation);
  auto* name = new Label(label.isEmpty() ? QStringLiteral("—") : label, 16, 700, Tone::Strong);
  name->setWrap(true);
  l->addWidget(name);
  l->addWidget(new Label(util::money(Biz::variationPrice(product, variation), App::I().currency()), 16, 600,
                         Tone::Primary));
  // A variation whose stock is missing or not a number gets no stock line at all. A number of 0 or
  // below shows the out-of-stock text instead of a count.
  const Json& stock = member(variation, "stock");
  if (stock.is_number()) {
    const double n = stock.get<double>();
    if (n > 0) {
      Json args = Json::object();
      args["n"] = util::qtyStr(n);
      l->addWidget(new Label(i18n::t(QStringLiteral("Остаток: {n}"), args), 13, 400, Tone::Muted));
    } else {
      auto* out = new Label(txt("Нет на складе"), 13, 500, Tone::Danger);
      out->setColor(st::c(st::kDanger));
      l->addWidget(out);
    }
  }
  l->addStretch(1);
  auto* box = new Box(col, QMargins(14, 12, 14, 12), Shade::Fill, std::move(onTap));
  // A provisional width: pickVariation measures all boxes together and then sets its own width and
  // height on them.
  box->setFixedWidth(kVariationWidth);
  // Fading only changes the look. The box still takes taps, and the handler from pickVariation
  // answers them with a toast instead of a choice.
  if (!available) {
    auto* fade = new QGraphicsOpacityEffect(box);
    fade->setOpacity(0.5);
    box->setGraphicsEffect(fade);
  }
  return box;
}

// ---------- line editor ----------

enum class LineAnswer { Cancel, Done, Remove };

// The state shared by editLine and LineEditor. Cancel is the starting answer, so a dialog closed
// in some other way than its buttons leaves the line as it was.
struct LineDraft {
  QString qty;
  QString price;
  bool priceEditable = false;
  int qtyDecimals = 0;
  int selected = 0;  // 0: quantity, 1: price
  LineAnswer answer = LineAnswer::Cancel;
};

// Edits the draft and never touches the cart. Each key or tap changes draft_ and then calls
// refresh(), which copies the draft into the cells; editLine applies the result after the dialog
// is gone.
class LineEditor : public Dialog {
 public:
  LineEditor(const QString& title, std::shared_ptr<LineDraft> draft)
      : Dialog(title, kEditorWidth), draft_(std::move(draft)) {
    setObjectName(QStringLiteral("lineEditor"));
    auto* cells = new QHBoxLayout;
    cells->setSpacing(12);
    qty_ = new ValueCell(txt("Количество"), [this] { select(0); });
    qty_->setObjectName(QStringLiteral("lineQty"));
    cells->addWidget(qty_, 1);
    // Without the right to change prices there is no price cell, and price_ stays null. select()
    // and refresh() test that pointer, so both must keep doing so.
    if (draft_->priceEditable) {
      price_ = new ValueCell(txt("Цена"), [this] { select(1); });
      price_->setObjectName(QStringLiteral("linePrice"));
      cells->addWidget(price_, 1);
    }
    body()->addLayout(cells);
    std::function<void()> onTab;
    // 1 - selected swaps the two cells: 0 becomes 1 and 1 becomes 0. With a single cell onTab
    // stays empty.
    if (draft_->priceEditable) onTab = [this] { select(1 - draft_->selected); };
    body()->addWidget(keypad([this](const QString& key) { type(key); }, [this] { answer(LineAnswer::Done); },
                             std::move(onTab)));

    auto* remove = new Button(txt("Убрать"), Button::Kind::Text, [this] { answer(LineAnswer::Remove); });
    remove->setObjectName(QStringLiteral("lineRemove"));
    remove->setIcon(st::icon::kBin, 20);
    remove->setTextTone(st::c(st::kDanger));
    buttons()->insertWidget(0, remove);
    button(this, "Отмена", Button::Kind::Outlined, "lineCancel", [this] { answer(LineAnswer::Cancel); });
    button(this, "Готово", Button::Kind::Filled, "lineDone", [this] { answer(LineAnswer::Done); });
    refresh();
  }

 private:
  void select(int cell) {
    // Falls back to the quantity when there is no price cell, so type() cannot reach the price of
    // a cashier who may not edit it.
    draft_->selected = price_ ? cell : 0;
    refresh();
  }
  void type(const QString& key) {
    if (draft_->selected == 1) {
      draft_->price = kit::applyKey(draft_->price, key, kMoneyDecimals);
    } else {
      // qtyDecimals is 0 for goods sold by the piece and 3 for fractional ones, so the line itself
      // decides how finely its quantity can be typed.
      draft_->qty = kit::applyKey(draft_->qty, key, draft_->qtyDecimals);
    }
    refresh();
  }
  void answer(LineAnswer a) {
    // The answer has to be in the draft before finish(), because editLine acts on it as soon as
    // the dialog has ended.
    draft_->answer = a;
    finish();
  }
  void refresh() {
    qty_->setValue(shown(draft_->qty));
    qty_->setSelected(draft_->selected == 0);
    if (price_) {
      price_->setValue(withUnit(draft_->price, App::I().currency()));
      price_->setSelected(draft_->selected == 1);
    }
  }

  std::shared_ptr<LineDraft> draft_;
  ValueCell* qty_ = nullptr;
  ValueCell* price_ = nullptr;
};

// The iterator holds only until cart.lines changes. Code that waits in between has to look the
// line up again by its key, as editLine does.
std::vector<CartLine>::iterator findLine(Cart& cart, const QString& key) {
  return std::find_if(cart.lines.begin(), cart.lines.end(), [&](const CartLine& l) { return l.key() == key; });
}

// ---------- discount dialog ----------

QIcon glyphIcon(char32_t code, const QColor& color) {
  QPixmap pm(48, 48);
  // A new QPixmap holds undefined pixels, so it is cleared to transparent before the 36-pixel
  // glyph is drawn into the 48-pixel square.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  st::drawIcon(p, QRectF(pm.rect()), code, 36, color);
  return QIcon(pm);
}

// Collects a discount in one of three modes and only reads the cart. mode says which part is
// visible, s is the typed number and _code the promo text; refresh() derives everything on screen
// from these. s is shared by the amount and percent modes, so a typed 15 stays 15 when the cashier
// switches between them.
class DiscountDialog : public Dialog {
 public:
  DiscountDialog(QWidget* context, Carts::CartPtr cart, std::shared_ptr<std::optional<DiscountAnswer>> answer)
      : Dialog(txt("Скидка на чек"), kDiscountWidth), cart_(std::move(cart)), answer_(std::move(answer)) {
    setObjectName(QStringLiteral("discountDialog"));
    const Cart& c = *cart_;
    // The dialog opens on the discount the receipt already has: a promo comes first, then a
    // percent, then an amount. With a promo or no discount, s stays empty, the display reads 0 and
    // typing starts from nothing.
    if (c.promo) {
      mode = kPromo;
    } else {
      mode = c.percent ? kPct : kAmount;
    }
    if (c.promo) {
      s.clear();
    } else if (c.percent) {
      s = editable(*c.percent);
    } else if (c.baseDiscount() > 0) {
      s = editable(c.baseDiscount());
    }

    segSlot_ = new QVBoxLayout;
    segSlot_->setContentsMargins(0, 0, 0, 0);
    body()->addLayout(segSlot_);
    // Needs mode to be settled already, as the selector is created with that mode chosen.
    placeSeg();

    // The number modes: display, the percent's money value and chips, keypad.
    numbers_ = new QWidget;
    auto* nl = new QVBoxLayout(numbers_);
    nl->setContentsMargins(0, 0, 0, 0);
    nl->setSpacing(10);
    display_ = bigNumber();
    display_->setObjectName(QStringLiteral("discountDisplay"));
    nl->addWidget(new Box(display_, QMargins(16, 10, 16, 10), Shade::Fill));
    minus_ = new Label(QString(), 15, 500, Tone::Muted);
    minus_->setObjectName(QStringLiteral("discountPctMoney"));
    minus_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    nl->addWidget(minus_);
    pctChips_ = new QWidget;
    auto* chips = new QHBoxLayout(pctChips_);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    for (int pct : kPercentChips) {
      auto* chip = new Chip(QString::number(pct) + QLatin1Char('%'), false, [this, pct] { closeWith(kPct, pct); });
      chip->setObjectName(QStringLiteral("pctChip") + QString::number(pct));
      chips->addWidget(chip);
    }
    chips->addStretch(1);
    nl->addWidget(pctChips_);
    nl->addWidget(keypad(
        [this](const QString& key) {
          s = kit::applyKey(s, key, kMoneyDecimals);
          refresh();
        },
        [this] { _done(); }));
    body()->addWidget(numbers_);

    // The promo mode: the code field, its check line and the active codes.
    promo_ = new QWidget;
    auto* pl = new QVBoxLayout(promo_);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(10);
    _code = new QLineEdit;
    _code->setObjectName(QStringLiteral("promoCode"));
    // Codes read left to right in every language.
    _code->setLayoutDirection(Qt::LeftToRight);
    _code->setPlaceholderText(txt("Введите или отсканируйте код"));
    kit::takeScans(_code);
    QFont f = st::font(22, 700);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    _code->setFont(f);
    // The theme's field rule sets the size; this field's own rule wins over it.
    _code->setStyleSheet(QStringLiteral("font-size: %1px; font-weight: 700;").arg(qRound(22 * st::textScale())));
    _code->setMinimumHeight(56);
    QAction* coupon =
        _code->addAction(glyphIcon(st::icon::kCoupon, toneColor(context, Tone::Muted)), QLineEdit::LeadingPosition);
    // The icon is a picture in the colours of its palette: a new look paints it again.
    if (PalScope* scope = PalScope::above(context))
      QObject::connect(scope, &PalScope::palChanged, coupon,
                       [this, coupon] { coupon->setIcon(glyphIcon(st::icon::kCoupon, toneColor(this, Tone::Muted))); });
    // The stored code goes in before textChanged is connected. Otherwise codeEdited() would call
    // refresh() while check_ and error_ are still null.
    if (c.promo) _code->setText(textOf(member(*c.promo, "code")));
    QObject::connect(_code, &QLineEdit::textChanged, this, [this](const QString& text) { codeEdited(text); });
    QObject::connect(_code, &QLineEdit::returnPressed, this, [this] { _done(); });
    pl->addWidget(_code);
    check_ = new Label(QString(), 15, 600, Tone::Strong);
    check_->setObjectName(QStringLiteral("promoCheck"));
    check_->setWrap(true);
    pl->addWidget(check_);
    auto* codes = new QWidget;
    auto* wrap = new Wrap(8, 8, codes);
    int shownCodes = 0;
    // Only active promos count towards the limit of eight, so inactive ones at the head of the
    // list do not use up places. "active" must be a real boolean true: a missing value or one of
    // another type is skipped.
    for (const Json& p : Promos::all()) {
      if (shownCodes >= kPromoChips) break;
      const Json& active = member(p, "active");
      if (!(active.is_boolean() && active.get<bool>())) continue;
      const QString code = textOf(member(p, "code"));
      // Picking a chip only fills the field. The cashier first sees the check line with the
      // resulting amount and then applies it.
      auto* chip = new Chip(code + QStringLiteral("  ") + Promos::label(p), false, [this, code] { pickCode(code); });
      chip->setObjectName(QStringLiteral("promoChip_") + code);
      wrap->addWidget(chip);
      ++shownCodes;
    }
    codes->setVisible(shownCodes > 0);
    pl->addWidget(codes);
    body()->addWidget(promo_);

    error_ = new Label(QString(), 15, 600, Tone::Danger);
    error_->setObjectName(QStringLiteral("discountError"));
    error_->setColor(st::c(st::kDanger));
    error_->setWrap(true);
    body()->addWidget(error_);
    body()->addWidget(new KeyHint({{QStringLiteral("Enter"), txt("применить")}, {QStringLiteral("Esc"), txt("закрыть")}}));

    button(this, "Без скидки", Button::Kind::Outlined, "discountNone", [this] { closeWith(kNone, 0); });
    button(this, "Применить", Button::Kind::Filled, "discountApply", [this] { _done(); });

    if (mode == kPromo) setFocusTarget(_code);
    refresh();
  }

  QString mode;
  QString s;
  QLineEdit* _code = nullptr;

  void _done() {
    // A promo is checked again here against the current items total. A message keeps the dialog
    // open and shows it as the error. *code is read only when Promos::check returned no message,
    // so this relies on check giving one for a code that was not found.
    if (mode == kPromo) {
      const std::optional<Json> code = Promos::byCode(_code->text());
      if (std::optional<QString> message = Promos::check(code, cart_->itemsTotal())) {
        errorText_ = *message;
        refresh();
        return;
      }
      *answer_ = DiscountAnswer{kPromo, 0, *code};
      finish();
      return;
    }
    // Zero or an empty entry is answered as "none", so applying it takes the present discount off.
    // A number that is too large passes as typed; applyDiscount brings it into range.
    const double v = util::toD(s);
    if (v > 0) {
      closeWith(mode, v);
    } else {
      closeWith(kNone, 0);
    }
  }

 private:
  void closeWith(const QString& kind, double value) {
    *answer_ = DiscountAnswer{kind, value, Json()};
    finish();
  }

  void placeSeg() {
    if (seg_) {
      segSlot_->removeWidget(seg_);
      seg_->hide();
      seg_->deleteLater();
    }
    const QString currency = App::I().currency();
    // The order of these items is tied to the indexes in setMode(): amount 0, percent 1, promo 2.
    // Change both together.
    std::vector<std::pair<QString, QString>> items = {{kAmount, currency.isEmpty() ? txt("Сумма") : currency},
                                                      {kPct, QStringLiteral("%")},
                                                      {kPromo, i18n::in("option", "Промокод")}};
    seg_ = Seg::of<QString>(std::move(items), mode, [this](QString m) { setMode(m); }, true);
    seg_->setObjectName(QStringLiteral("discountMode"));
    segSlot_->addWidget(seg_);
  }

  void setMode(const QString& m) {
    const bool changed = m != mode;
    mode = m;
    // An error belongs to the last attempt to apply a code, so changing the mode drops it. The
    // typed number and the code text both stay.
    errorText_.reset();
    // The same selector moves its selection, so the change eases in.
    if (changed && seg_) seg_->setSelected(m == kAmount ? 0 : m == kPct ? 1 : m == kPromo ? 2 : -1);
    refresh();
    // The keypad stands aside while a text field has the focus.
    if (mode == kPromo) {
      _code->setFocus(Qt::OtherFocusReason);
    } else {
      setFocus(Qt::OtherFocusReason);
    }
  }

  void codeEdited(const QString& text) {
    // Codes are held in capitals. setText() fires textChanged, so this method runs a second time
    // with the upper-case text and that inner call does the refresh. setText() also moves the
    // cursor to the end, so it is put back: "a" typed after the S of "SLE" leaves the cursor at 2,
    // not at 4.
    const QString upper = text.toUpper();
    if (upper != text) {
      const int at = _code->cursorPosition();
      _code->setText(upper);  // comes back here with the capitals
      _code->setCursorPosition(at);
      return;
    }
    errorText_.reset();
    refresh();
  }

  void pickCode(const QString& code) {
    // When the field already holds this code, setText() emits no textChanged and codeEdited() does
    // not run. That is why the error is cleared and the view refreshed here as well.
    _code->setText(code);
    errorText_.reset();
    refresh();
    _code->setFocus(Qt::OtherFocusReason);
  }

  // Brings every widget in line with mode, s, the code text and errorText_. Anything that changes
  // one of them has to call this afterwards.
  void refresh() {
    const bool promo = mode == kPromo;
    const bool pct = mode == kPct;
    const double items = cart_->itemsTotal();
    numbers_->setVisible(!promo);
    promo_->setVisible(promo);
    display_->setText(withUnit(s, pct ? QStringLiteral("%") : App::I().currency()));
    minus_->setVisible(pct);
    pctChips_->setVisible(pct);
    if (pct) {
      // Previews the money value with the same 0 to 100 limits that applyDiscount uses. With items
      // of 250 and "15" typed it shows 37.5; "150" is previewed as 100 percent, the whole 250.
      const double p = std::clamp(util::toD(s), 0.0, 100.0);
      minus_->setText(QStringLiteral("= −") + App::I().m(util::round2(items * p / 100)));
    }
    // The check runs on each refresh, so it follows the typing. A code that is not found hides the
    // line without complaint, as it may be half typed; a known one shows either the reason it
    // cannot be used or its amount.
    const std::optional<Json> code = Promos::byCode(_code->text());
    check_->setVisible(code.has_value());
    if (code) {
      if (std::optional<QString> message = Promos::check(code, items)) {
        check_->setText(*message);
        check_->setColor(st::c(st::kDanger));
      } else {
        check_->setText(Promos::label(*code) + QStringLiteral(" = −") + App::I().m(Cart::promoAmount(*code, items)));
        check_->setColor(st::c(st::kSuccess));
      }
    }
    error_->setVisible(errorText_.has_value());
    error_->setText(errorText_.value_or(QString()));
    relayout();
  }

  Carts::CartPtr cart_;
  std::shared_ptr<std::optional<DiscountAnswer>> answer_;
  std::optional<QString> errorText_;
  QVBoxLayout* segSlot_ = nullptr;
  // Turns null by itself when the selector is deleted, so the tests on seg_ stay valid.
  QPointer<Seg> seg_;
  QWidget* numbers_ = nullptr;
  Label* display_ = nullptr;
  Label* minus_ = nullptr;
  QWidget* pctChips_ = nullptr;
  QWidget* promo_ = nullptr;
  Label* check_ = nullptr;
  Label* error_ = nullptr;
};

}  // namespace

QCoro::Task<std::optional<Json>> pickVariation(QWidget* context, Json product, std::vector<Json> variations) {
  auto answer = std::make_shared<std::optional<Json>>();
  auto* d = new Dialog(textOf(member(product, "name")), kPickerWidth);
  d->setObjectName(QStringLiteral("variationPicker"));
  auto* list = new QWidget;
  auto* wrap = new Wrap(kVariationGap, kVariationGap, list);
  const bool sellOos = Biz::sellOos();
  std::vector<QWidget*> boxes;
  for (size_t i = 0; i < variations.size(); ++i) {
    const Json& variation = variations[i];
    const std::optional<double> stock = Biz::stockOf(product, &variation);
    // Available when selling out of stock is allowed, when the stock is unknown, or when it is
    // above the small slack. A stock of 0.00005 left by rounding counts as none.
    const bool available = sellOos || !stock || *stock > kStockEps;
    // The handler owns a copy of the variation and a share of the answer, so it does not depend on
    // the loop's reference. An unavailable box leaves the dialog open for another choice.
    auto onTap = [d, answer, variation, available] {
      if (!available) {
        kit::toast(d, txt("Нет на складе"), true);
        return;
      }
      *answer = variation;
      d->finish();
    };
    QWidget* box = variationBox(product, variation, available, std::move(onTap));
    box->setObjectName(QStringLiteral("variation") + QString::number(i));
    wrap->addWidget(box);
    boxes.push_back(box);
  }
  // Columns of equal boxes fill the card's inner width (the dialog keeps 24
  // px on each side), less a scrollbar when the list scrolls: three boxes of
  // the natural width would not fit, and two would leave a third empty.
  const auto layOut = [&](int inner) {
    // One gap is added to the width because n columns need only n - 1 gaps. For 512 px this gives
    // 522 / 160 = 3 columns, and each box is (512 - 20) / 3 = 164 px wide.
    const int columns = std::max(1, (inner + kVariationGap) / (kVariationMinWidth + kVariationGap));
    const int width = (inner - (columns - 1) * kVariationGap) / columns;
    int tallest = 0;
    for (QWidget* box : boxes) {
      box->setFixedWidth(width);
      // The fixed height of an earlier pass is lifted first. Otherwise the second call would
      // measure the old height instead of what the text needs at the new width.
      box->setMinimumHeight(0);
      box->setMaximumHeight(QWIDGETSIZE_MAX);
      tallest = std::max(tallest, box->hasHeightForWidth() ? box->heightForWidth(width) : box->sizeHint().height());
    }
    // Rows of equal boxes read as a grid, whichever of them lists its stock.
    for (QWidget* box : boxes) box->setFixedHeight(tallest);
  };
  const int inner = kPickerWidth - 48;
  layOut(inner);
  // The first pass assumes no scrollbar. Only when the list turns out taller than the limit are
  // the boxes laid out again in the narrower space, which can make them taller still; the height
  // used below is therefore measured afresh.
  if (wrap->heightForWidth(inner) > kPickerListMax)
    layOut(inner - QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(list);
  // QScrollArea::setWidget() turns autoFillBackground on for its widget, so it has to be switched
  // off after that call for the dialog's own background to show through.
  scroll->viewport()->setAutoFillBackground(false);
  list->setAutoFillBackground(false);
  scroll->setFixedHeight(std::min(wrap->heightForWidth(inner), kPickerListMax));
  d->body()->addWidget(scroll);
  button(d, "Отмена", Button::Kind::Outlined, "variationCancel", [d] { d->finish(); });
  co_await Dialog::exec(context, d);
  co_return *answer;
}

QCoro::Task<std::optional<double>> askQty(QWidget* context, Json product) {
  auto text = std::make_shared<QString>();
  auto answer = std::make_shared<std::optional<double>>();
  const QString unit = Biz::unitLabel(product);
  auto* d = new Dialog(textOf(member(product, "name")), kQtyWidth);
  d->setObjectName(QStringLiteral("qtyDialog"));
  Label* display = bigNumber();
  display->setObjectName(QStringLiteral("qtyDisplay"));
  display->setText(withUnit(*text, unit));
  d->body()->addWidget(new Box(display, QMargins(16, 10, 16, 10), Shade::Fill));
  // Shared by Enter on the keypad and the confirming button. It stores even a 0 from an empty
  // entry; the test after the dialog turns that into no answer.
  auto done = [d, text, answer] {
    *answer = util::toD(*text);
    d->finish();
  };
  auto onKey = [display, text, unit](const QString& key) {
    *text = kit::applyKey(*text, key, kQtyDecimals);
    display->setText(withUnit(*text, unit));
  };
  d->body()->addWidget(keypad(std::move(onKey), done));
  button(d, "Отмена", Button::Kind::Outlined, "qtyCancel", [d] { d->finish(); });
  button(d, "Готово", Button::Kind::Filled, "qtyDone", done);
  co_await Dialog::exec(context, d);
  // Nothing to add: the caller treats a quantity not above 0 as no answer.
  if (!*answer || !(**answer > 0)) co_return std::nullopt;
  co_return *answer;
}

QCoro::Task<void> editLine(QWidget* context, Carts::CartPtr cart, QString lineKey) {
  if (!cart) co_return;
  auto it = findLine(*cart, lineKey);
  if (it == cart->lines.end()) co_return;
  auto draft = std::make_shared<LineDraft>();
  // The permission is read once, when the editor opens, and the same flag decides later whether
  // the price is written back. The cells shown and the fields saved therefore agree.
  draft->priceEditable = App::I().can(QStringLiteral("canGiveDiscount"));
  draft->qty = editable(it->qty);
  draft->price = editable(it->price);
  draft->qtyDecimals = it->fractional ? kQtyDecimals : 0;
  auto* d = new LineEditor(it->title(), draft);
  // The iterator must not be used across this wait, since other code may add or erase lines
  // meanwhile. The shared cart pointer keeps the receipt itself alive.
  co_await Dialog::exec(context, d);

  // The receipt may have lost the line while the editor was open.
  it = findLine(*cart, lineKey);
  if (it == cart->lines.end()) co_return;
  switch (draft->answer) {
    case LineAnswer::Cancel: break;
    case LineAnswer::Remove: cart->lines.erase(it); break;
    case LineAnswer::Done: {
      const double q = util::toD(draft->qty);
      // A quantity of 0 removes the line just as the remove button does, so no line with nothing
      // in it is left on the receipt.
      if (!(q > 0)) {
        cart->lines.erase(it);
        break;
      }
      it->qty = util::toD(Biz::normQty(q));
      if (draft->priceEditable) it->price = util::round2(util::toD(draft->price));
      break;
    }
  }
}

QCoro::Task<std::optional<DiscountAnswer>> askDiscount(QWidget* context, Carts::CartPtr cart) {
  if (!cart) co_return std::nullopt;
  auto answer = std::make_shared<std::optional<DiscountAnswer>>();
  auto* d = new DiscountDialog(context, cart, answer);
  co_await Dialog::exec(context, d);
  co_return *answer;
}

// Each kind changes the cart in its own way, and an unknown kind changes nothing. With items of
// 80, an amount of 100 becomes 80; with a total of -5 the result is 0.
void applyDiscount(Cart& cart, const DiscountAnswer& answer) {
  if (answer.kind == kAmount) {
    // Not std::clamp: its bounds must be ordered, and 0 wins over any items total below it.
    cart.setDiscount(util::round2(std::max(0.0, std::min(answer.value, cart.itemsTotal()))));
  } else if (answer.kind == kPct) {
    cart.setPercent(std::clamp(answer.value, 0.0, 100.0));
  } else if (answer.kind == kPromo) {
    cart.promo = answer.promo;
  } else if (answer.kind == kNone) {
    cart.setDiscount(0);
  }
}

}  // namespace sale_dialogs
