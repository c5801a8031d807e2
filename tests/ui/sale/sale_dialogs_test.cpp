// The sale screen's dialogs driven as a cashier would: keys, taps, chips.

#include "core/sales/biz.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/loyalty/promos.h"
#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/parts.h"
#include "ui/kit/dialog.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"
#include "ui/sale/sale_dialogs.h"
#include "ui/kit/value_cell.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

using sale_dialogs::DiscountAnswer;

// Drives the sale dialogs (discount, line editor, quantity, variation picker) with synthetic keys
// and taps, then checks both the answer and the cart. A dialog is a coroutine, so a small
// collecting coroutine awaits it and stores the answer where a plain synchronous test body can
// read it. The fixture supplies an owner session, stored promo codes, a shared cart and a page for
// dialogs to stack on; its helpers look widgets up by object name in the topmost dialog. The order
// is fixed: start the task, pump the event loop so the dialog appears, send input, pump again,
// then read the outcome. Parameterised tables hold the cases.
Json J(const char* text) { return parseJson(text).value(); }

// Builds a cart line straight from numbers, with no product behind it in a store. Distinct ids
// give the lines distinct keys, which the line editor tests rely on to tell them apart.
CartLine line(const char* id, double price, double qty, bool fractional = false) {
  CartLine l;
  l.productId = QString::fromLatin1(id);
  l.name = QStringLiteral("Товар ") + l.productId;
  l.price = price;
  l.qty = qty;
  l.fractional = fractional;
  return l;
}

// Stored codes of the shop: one that passes, one off, one with a minimum.
constexpr const char* kPromos = R"([
  {"code":"SPRING10","kind":"percent","value":10,"active":true},
  {"code":"OFF","kind":"amount","value":50,"active":false},
  {"code":"BIG","kind":"amount","value":300,"minTotal":5000,"active":true}
])";

// The result of an awaited dialog. The flag is kept apart from the value because a dialog closed
// without an answer also leaves the value empty; the flag alone tells "cancelled" from "still
// open".
template <typename T>
struct Outcome {
  bool done = false;
  std::optional<T> value;
};

// Awaits the dialog and copies its answer out. The flag is set last, so once done is true the
// value is already in place. The outcome is written through a raw pointer and must still exist
// when the dialog closes.
template <typename T>
QCoro::Task<void> collect(QCoro::Task<std::optional<T>> task, Outcome<T>* out) {
  out->value = co_await task;
  out->done = true;
}

// The same bridge for a dialog that answers nothing and changes the cart itself; the flag is the
// sole sign that it has finished.
QCoro::Task<void> collectVoid(QCoro::Task<void> task, bool* done) {
  co_await task;
  *done = true;
}

// The discount a receipt already carries when the dialog opens; prepare() turns it into cart
// state.
enum class Start { Fresh, Amount50, Percent10, Promo };

class SaleDialogs : public UiTest {
 protected:
  // The base fixture is set up first, then the session, the codes and the page. The rouble sign
  // configured here is the one the display cases expect, as in "50 ₽".
  void SetUp() override {
    UiTest::SetUp();
    configure(J(R"({"role":"owner","shop":{"currency_symbol":"₽"}})"));
    // Replaces the stored codes before a dialog opens, so that both the dialogs and Promos::byCode
    // see SPRING10, OFF and BIG.
    Prefs::set(Promos::_key(), J(kPromos));
    // The cart is shared with the dialog functions, so a test can look at it, or change it, while
    // a dialog is still open.
    cart = std::make_shared<Cart>(QStringLiteral("1"));
    layers = show(new QWidget);
  }

  // The widget handed to the dialog functions. top() searches the same page, so a dialog opened
  // from here is the one it finds.
  QWidget* ctx() const { return layers->page(); }
  // Null when no dialog is open, which the tests use as proof that a dialog has closed.
  Dialog* top() const { return Dialog::top(layers->page()); }
  // Looks inside the topmost dialog alone, so a widget of the same name on the page or in a dialog
  // below is not found. Gives null both when there is no dialog and when the name or type does not
  // match.
  template <typename W = QWidget>
  W* find(const char* name) const {
    Dialog* d = top();
    return d ? d->findChild<W*>(QString::fromLatin1(name)) : nullptr;
  }
  QString text(const char* name) const {
    auto* l = find<Label>(name);
    return l ? l->text() : QStringLiteral("<none>");
  }
  // False for a hidden widget and for a missing one alike, so a negative check does not depend on
  // whether the dialog hides a part or never builds it.
  bool shown(const char* name) const {
    QWidget* w = find(name);
    return w && w->isVisible();
  }

  // A closed dialog is deleted late and its waiter resumes after that: two rounds.
  static void settle() {
    drainEvents();
    drainEvents();
  }
  // A failed ASSERT here returns from this helper, not from the test that called it; the test goes
  // on to its own checks.
  static void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    tap(w);
    settle();
  }
  // Checks the pointer before click() does, so that the failure message carries the object name.
  void clickNamed(const char* name) {
    QWidget* w = find(name);
    ASSERT_NE(w, nullptr) << name;
    click(w);
  }
  // Keyboard keys as a cashier types them: digits, "." and "," for the point,
  // "<" Backspace, "\n" Enter, "\t" Tab, "^" Esc.
  void keys(const char* typed) {
    for (const char* c = typed; *c; ++c) {
      // The target is looked up again for each character, because the one before may have closed
      // the dialog. With none left, the key goes to the window.
      QWidget* at = top() ? static_cast<QWidget*>(top()) : window;
      switch (*c) {
        case '<': pressKey(at, Qt::Key_Backspace); break;
        case '\n': pressKey(at, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); break;
        case '\t': pressKey(at, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")); break;
        case '^': pressKey(at, Qt::Key_Escape); break;
        case '.': pressKey(at, Qt::Key_Period, Qt::NoModifier, QStringLiteral(".")); break;
        case ',': pressKey(at, Qt::Key_Comma, Qt::NoModifier, QStringLiteral(",")); break;
        // Digits only: '7' becomes Qt::Key_0 + 7, which is Qt::Key_7. Another character would give
        // an unrelated key code, so a new special key needs a case of its own above.
        default: pressKey(at, Qt::Key_0 + (*c - '0'), Qt::NoModifier, QString(QLatin1Char(*c))); break;
      }
      // Closing and resuming are finished before the next key, so the keys after an Enter or Esc
      // do not reach a dialog that is on its way out.
      settle();
    }
  }

  // A receipt with one line worth itemsTotal and the given discount.
  void prepare(double itemsTotal, Start start) {
    // With a quantity of 1 the price is the items total, which keeps the expected discounts easy
    // to work out: 10 percent on 1000 is 100.
    cart->lines.push_back(line("a", itemsTotal, 1));
    switch (start) {
      case Start::Fresh: break;
      case Start::Amount50: cart->setDiscount(50); break;
      case Start::Percent10: cart->setPercent(10); break;
      // Attaches the stored code itself, so this depends on the codes written in SetUp.
      case Start::Promo: cart->promo = Promos::byCode(QStringLiteral("SPRING10")); break;
    }
  }
  // Runs one step of a case. The first character picks the action and the text starts after the
  // colon, at index 2: "k:25,5" types 25,5. A step must therefore have at least two characters.
  void step(const char* s) {
    const QString rest = QString::fromUtf8(s + 2);
    switch (s[0]) {
      case 'k': keys(s + 2); break;
      case 'c': clickNamed(s + 2); break;
      case 's': chooseMode(rest); break;
      // Sets the whole text at once instead of typing it. The field is used without a null check,
      // so a dialog that has it must be open.
      case 't': find<QLineEdit>("promoCode")->setText(rest); drainEvents(); break;
    }
  }
  // Picks a segment by sending the mouse event straight to the selector, since the segments are
  // areas of one widget and have no object names to tap.
  void chooseMode(const QString& mode) {
    auto* seg = find<Seg>("discountMode");
    ASSERT_NE(seg, nullptr);
    // The index follows the order amount, pct, promo. Whatever is not "amount" or "pct" counts as
    // promo, so a misspelt mode ends up there.
    const int i = mode == QLatin1String("amount") ? 0 : mode == QLatin1String("pct") ? 1 : 2;
    const QPointF at = seg->itemRect(i).center();
    // Only a release is sent, aimed at the middle of the segment's rectangle.
    QMouseEvent release(QEvent::MouseButtonRelease, at, seg->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(seg, &release);
    drainEvents();
  }

  // Opens the discount dialog for the cart; its answer lands in discount.
  void openDiscount() {
    // The task is kept in the fixture because this helper returns while the dialog is still open.
    // A second call replaces the stored task.
    running_.emplace(collect(sale_dialogs::askDiscount(ctx(), cart), &discount));
    drainEvents();
  }

  Carts::CartPtr cart;
  Layers* layers = nullptr;
  // Filled in when the discount dialog closes. It is a member, not a local of openDiscount(),
  // because the coroutine writes to it long after that call has returned.
  Outcome<DiscountAnswer> discount;

 private:
  // Declared after the outcome it writes to, so it is destroyed before it: members go in reverse
  // order.
  std::optional<QCoro::Task<void>> running_;
};

// ---------- discount dialog ----------

struct DiscountCase {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  double itemsTotal;
  Start start;
  // Steps: "k:<keys>" typed keys, "s:<mode>" a segment, "c:<object>" a tap, "t:<text>" the code field.
  std::vector<const char*> steps;
  std::optional<const char*> kind;  // none: closed without an answer
  // The number as the dialog answers it, before the cart limits it: 1500 typed on a receipt of
  // 1000 is still 1500 here.
  double value;
  // The cart after the answer is applied.
  double baseDiscount;
  bool promoKept;
};

class DiscountFlow : public SaleDialogs, public ::testing::WithParamInterface<DiscountCase> {};

// Plays the steps, checks the raw answer, then applies it and checks the cart. The two checks are
// separate because the dialog only reports what was entered, while clamping shows in the cart
// after applyDiscount().
TEST_P(DiscountFlow, answers_and_applies) {
  const DiscountCase& c = GetParam();
  prepare(c.itemsTotal, c.start);
  openDiscount();
  Outcome<DiscountAnswer>& out = discount;
  ASSERT_NE(top(), nullptr);
  for (const char* s : c.steps) step(s);
  drainEvents();
  ASSERT_TRUE(out.done);
  EXPECT_EQ(top(), nullptr);
  // A dialog that was dismissed has nothing to apply, so the value and cart columns of such a case
  // are not read.
  if (!c.kind) {
    EXPECT_FALSE(out.value.has_value());
    return;
  }
  ASSERT_TRUE(out.value.has_value());
  EXPECT_EQ(out.value->kind, QString::fromLatin1(*c.kind));
  EXPECT_DOUBLE_EQ(out.value->value, c.value);
  // The test has to make this call itself; until then the cart still has the discount it started
  // with.
  sale_dialogs::applyDiscount(*cart, *out.value);
  EXPECT_DOUBLE_EQ(cart->baseDiscount(), c.baseDiscount);
  EXPECT_EQ(cart->promo.has_value(), c.promoKept);
}

// "<<" erases the two digits the dialog opens with, 50 or 10. On a total of 200, 15 percent gives
// 30 and a typed 150 percent gives the full 200. An amount of 10 carried over to percent mode
// takes off 20. An entry left empty or at zero is answered as "none", which also removes an
// earlier discount.
INSTANTIATE_TEST_SUITE_P(
    Sale, DiscountFlow,
    ::testing::Values(
        DiscountCase{"amount_above_the_items_total_is_clamped", 1000, Start::Fresh, {"k:1500\n"}, "amount", 1500, 1000, false},
        DiscountCase{"amount_with_cents_from_the_apply_button", 1000, Start::Fresh, {"k:25,5", "c:discountApply"}, "amount", 25.5, 25.5, false},
        DiscountCase{"percent_chip_closes_at_once", 200, Start::Fresh, {"s:pct", "c:pctChip15"}, "pct", 15, 30, false},
        DiscountCase{"amount_typed_then_percent_keeps_the_number", 200, Start::Fresh, {"k:10", "s:pct", "k:\n"}, "pct", 10, 20, false},
        DiscountCase{"percent_above_100_is_clamped", 200, Start::Fresh, {"s:pct", "k:150\n"}, "pct", 150, 200, false},
        DiscountCase{"empty_amount_removes_the_discount", 1000, Start::Amount50, {"k:<<\n"}, "none", 0, 0, false},
        DiscountCase{"zero_percent_removes_the_discount", 1000, Start::Percent10, {"k:<<0\n"}, "none", 0, 0, false},
        DiscountCase{"enter_on_a_fresh_receipt_is_none", 1000, Start::Fresh, {"k:\n"}, "none", 0, 0, false},
        DiscountCase{"stored_code_typed_in_lower_case", 1000, Start::Fresh, {"s:promo", "t:spring10", "c:discountApply"}, "promo", 0, 100, true},
        DiscountCase{"code_chip_fills_the_field_then_apply", 1000, Start::Fresh, {"s:promo", "c:promoChip_SPRING10", "c:discountApply"}, "promo", 0, 100, true},
        DiscountCase{"no_discount_detaches_a_promo", 1000, Start::Promo, {"c:discountNone"}, "none", 0, 0, false},
        DiscountCase{"escape_gives_no_answer", 1000, Start::Amount50, {"k:9^"}, std::nullopt, 0, 50, false}),
    [](const auto& info) { return info.param.name; });

struct StartCase {
  const char* name;
  Start start;
  int segment;  // 0 amount, 1 pct, 2 promo
  // Compared in the amount and percent modes only; the promo case leaves it empty.
  const char* display;
  // Compared in promo mode only, where the code field stands in place of the number.
  const char* code;
};

class DiscountStart : public SaleDialogs, public ::testing::WithParamInterface<StartCase> {};

// The dialog should open on what the receipt already has, so a cashier edits the present discount
// and does not start from nothing.
TEST_P(DiscountStart, opens_in_the_mode_of_the_receipt) {
  const StartCase& c = GetParam();
  prepare(1000, c.start);
  openDiscount();
  Outcome<DiscountAnswer>& out = discount;
  auto* seg = find<Seg>("discountMode");
  ASSERT_NE(seg, nullptr);
  EXPECT_EQ(seg->selected(), c.segment);
  if (c.segment == 2) {
    EXPECT_FALSE(shown("discountDisplay"));
    EXPECT_EQ(find<QLineEdit>("promoCode")->text(), QString::fromUtf8(c.code));
    // Asks the window which child holds its focus, which Qt answers even when the test window is
    // not the active one.
    EXPECT_EQ(top()->window()->focusWidget(), find("promoCode"));
  } else {
    EXPECT_EQ(text("discountDisplay"), QString::fromUtf8(c.display));
    EXPECT_FALSE(shown("promoCode"));
  }
  // Closes the dialog so that its coroutine finishes inside the test.
  keys("^");
  EXPECT_TRUE(out.done);
}

INSTANTIATE_TEST_SUITE_P(Sale, DiscountStart,
                         ::testing::Values(StartCase{"fresh_in_amount_with_nothing_typed", Start::Fresh, 0, "0 ₽", ""},
                                           StartCase{"manual_amount_in_amount", Start::Amount50, 0, "50 ₽", ""},
                                           StartCase{"percent_in_pct", Start::Percent10, 1, "10 %", ""},
                                           StartCase{"promo_with_its_code", Start::Promo, 2, "", "SPRING10"}),
                         [](const auto& info) { return info.param.name; });

// The number survives the change of mode and takes on a new meaning: 12,5 is first roubles, then
// percent, and 12.5 percent of 200 is 25. Four backspaces clear "12,5"; the 9 that follows gives
// 18.
TEST_F(SaleDialogs, percent_mode_shows_what_it_takes_off) {
  cart->lines.push_back(line("a", 200, 1));
  openDiscount();
  EXPECT_FALSE(shown("discountPctMoney"));
  EXPECT_FALSE(shown("pctChip5"));
  keys("12,5");
  EXPECT_EQ(text("discountDisplay"), QStringLiteral("12,5 ₽"));
  chooseMode(QStringLiteral("pct"));
  EXPECT_EQ(text("discountDisplay"), QStringLiteral("12,5 %"));
  EXPECT_EQ(text("discountPctMoney"), QStringLiteral("= −25 ₽"));
  EXPECT_TRUE(shown("pctChip20"));
  keys("<<<<9");
  EXPECT_EQ(text("discountPctMoney"), QStringLiteral("= −18 ₽"));
  keys("^");
}

TEST_F(SaleDialogs, the_mode_selector_stays_and_moves_its_selection_so_it_can_ease) {
  cart->lines.push_back(line("a", 200, 1));
  openDiscount();
  // A QPointer turns null when its widget is deleted, so the check after the change of mode fails
  // if the selector was rebuilt. A new selector would have no earlier position to ease from.
  QPointer<Seg> seg = find<Seg>("discountMode");
  ASSERT_TRUE(seg);
  chooseMode(QStringLiteral("pct"));
  ASSERT_TRUE(seg);
  EXPECT_EQ(find<Seg>("discountMode"), seg.data());
  EXPECT_EQ(seg->selected(), 1);
  chooseMode(QStringLiteral("promo"));
  EXPECT_EQ(seg->selected(), 2);
  keys("^");
}

TEST_F(SaleDialogs, an_unknown_code_keeps_the_dialog_open_until_the_entry_changes) {
  // Starting from a receipt with a promo opens the dialog in promo mode, so the code field is
  // there without choosing a segment.
  prepare(1000, Start::Promo);
  openDiscount();
  Outcome<DiscountAnswer>& out = discount;
  auto* field = find<QLineEdit>("promoCode");
  ASSERT_NE(field, nullptr);
  field->setText(QStringLiteral("nosuch"));
  drainEvents();
  EXPECT_EQ(field->text(), QStringLiteral("NOSUCH"));
  // While typing, an unknown code gets no verdict, as it may be only half entered; the error comes
  // when the entry is submitted.
  EXPECT_FALSE(shown("promoCheck"));
  pressKey(field, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  drainEvents();
  EXPECT_FALSE(out.done);
  ASSERT_NE(top(), nullptr);
  EXPECT_TRUE(shown("discountError"));
  EXPECT_EQ(text("discountError"), QStringLiteral("Такого промокода нет"));
  // Any edit takes the error away, even one that leads to another unknown code. Apply then has to
  // raise it anew, which shows that the button and Enter refuse alike.
  field->setText(QStringLiteral("NOSUC"));
  drainEvents();
  EXPECT_FALSE(shown("discountError"));
  clickNamed("discountApply");
  EXPECT_TRUE(shown("discountError"));
  // Esc in the code field closes the dialog too.
  pressKey(field, Qt::Key_Escape);
  settle();
  EXPECT_TRUE(out.done);
  EXPECT_FALSE(out.value.has_value());
}

struct CheckCase {
  const char* name;
  const char* typed;
  bool shown;
  const char* line;
  std::optional<double> money;  // App::m of it ends the line
  // Looked for as an exact pixel value; not read when no line is expected.
  QRgb colour;
};

class PromoCheckLine : public SaleDialogs, public ::testing::WithParamInterface<CheckCase> {};

// On a receipt of 1000, SPRING10 takes 100 off, while BIG needs 5000 and is refused. The expected
// money goes through the app's own formatter, so the test does not fix how money is written.
TEST_P(PromoCheckLine, judges_the_code_while_it_is_typed) {
  const CheckCase& c = GetParam();
  prepare(1000, Start::Promo);
  openDiscount();
  auto* field = find<QLineEdit>("promoCode");
  field->setText(QString::fromUtf8(c.typed));
  drainEvents();
  ASSERT_EQ(shown("promoCheck"), c.shown);
  if (c.shown) {
    auto* check = find<Label>("promoCheck");
    EXPECT_EQ(check->text(), QString::fromUtf8(c.line) + (c.money ? App::I().m(*c.money) : QString()));
    // The colour is read from the rendered label, not from a property. One exact pixel is enough,
    // because the edges of the letters are blended with the background.
    QImage img = check->grab().toImage();
    bool found = false;
    for (int y = 0; y < img.height() && !found; ++y)
      for (int x = 0; x < img.width() && !found; ++x) found = img.pixel(x, y) == c.colour;
    EXPECT_TRUE(found) << "no pixel of the line's colour";
  }
  EXPECT_FALSE(shown("discountError"));
  keys("^");
}

// "spr" is the beginning of SPRING10 but not a code, so nothing is shown for it; a partial match
// must not be judged.
INSTANTIATE_TEST_SUITE_P(
    Sale, PromoCheckLine,
    ::testing::Values(CheckCase{"passing_code_in_green", "spring10", true, "−10% = −", 100, 0xFF12B76A},
                      CheckCase{"below_its_minimum_in_red", "big", true, "Промокод действует от ", 5000, 0xFFF04438},
                      CheckCase{"switched_off_in_red", "off", true, "Промокод выключен", std::nullopt, 0xFFF04438},
                      CheckCase{"unknown_shows_no_line", "spr", false, "", std::nullopt, 0}),
    [](const auto& info) { return info.param.name; });

// Ten codes with C1 switched off leave nine active ones. The first eight are C0 and C2 to C8, so
// C9 is cut. That C8 is present shows that the inactive code does not use up a place.
TEST_F(SaleDialogs, code_chips_show_the_first_eight_active_codes) {
  Json list = Json::array();
  for (int i = 0; i < 10; ++i) {
    Json p = Json::object();
    p["code"] = "C" + std::to_string(i);
    p["kind"] = "amount";
    p["value"] = 5;
    p["active"] = i != 1;
    list.push_back(p);
  }
  // Overwrites the codes from SetUp, and must come before the dialog is opened and builds its
  // chips.
  Prefs::set(Promos::_key(), list);
  cart->lines.push_back(line("a", 1000, 1));
  openDiscount();
  const auto chips = top()->findChildren<Chip*>(QRegularExpression(QStringLiteral("^promoChip_")));
  EXPECT_EQ(chips.size(), 8);
  EXPECT_EQ(find("promoChip_C1"), nullptr);
  EXPECT_NE(find("promoChip_C8"), nullptr);
  EXPECT_EQ(find("promoChip_C9"), nullptr);
  keys("^");
}

// One cart takes the answers in turn, so each one must also replace what the one before left.
// Amounts are rounded to cents, 12.345 to 12.35, and negative input becomes zero.
TEST_F(SaleDialogs, discount_answers_apply_to_the_cart) {
  cart->lines.push_back(line("a", 1000, 1));
  sale_dialogs::applyDiscount(*cart, DiscountAnswer{QStringLiteral("amount"), 12.345, Json()});
  EXPECT_DOUBLE_EQ(cart->amount, 12.35);
  sale_dialogs::applyDiscount(*cart, DiscountAnswer{QStringLiteral("amount"), -5, Json()});
  EXPECT_DOUBLE_EQ(cart->amount, 0);
  sale_dialogs::applyDiscount(*cart, DiscountAnswer{QStringLiteral("pct"), -3, Json()});
  EXPECT_EQ(cart->percent, 0.0);
  // A promo answer carries the stored code in its third member; the number beside it is 0 and the
  // 100 comes from the code's own 10 percent.
  sale_dialogs::applyDiscount(*cart, DiscountAnswer{QStringLiteral("promo"), 0, *Promos::byCode(QStringLiteral("SPRING10"))});
  EXPECT_DOUBLE_EQ(cart->baseDiscount(), 100);
  sale_dialogs::applyDiscount(*cart, DiscountAnswer{QStringLiteral("none"), 0, Json()});
  EXPECT_FALSE(cart->promo);
  EXPECT_FALSE(cart->percent);
  EXPECT_DOUBLE_EQ(cart->baseDiscount(), 0);
}

// ---------- line editor ----------

struct EditCase {
  const char* name;
  bool fractional;
  double qty;
  double price;
  bool mayDiscount;
  const char* typed;          // keys; "\n" ends with Enter
  const char* button;         // a button pressed after the keys, or ""
  bool kept;                  // the line is still on the cart
  // This and the price after are compared only when the line is kept.
  double qtyAfter;
  double priceAfter;
};

class LineEditing : public SaleDialogs, public ::testing::WithParamInterface<EditCase> {};

// The edited line sits between two others, so the test notices both a line that moved and a wrong
// line that was removed.
TEST_P(LineEditing, edits_the_line) {
  const EditCase& c = GetParam();
  // The session is changed before the editor opens, since the permission decides whether the price
  // cell exists.
  if (!c.mayDiscount) configure(J(R"({"role":"staff","employee_perms":{"canGiveDiscount":false},"shop":{"currency_symbol":"₽"}})"));
  cart->lines.push_back(line("a", 1, 1));
  cart->lines.push_back(line("b", c.price, c.qty, c.fractional));
  cart->lines.push_back(line("c", 1, 1));
  // The editor is given the line's key and not its index, and the same key finds the line again
  // afterwards.
  const QString key = cart->lines[1].key();
  bool done = false;
  auto task = collectVoid(sale_dialogs::editLine(ctx(), cart, key), &done);
  drainEvents();
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(find("linePrice") != nullptr, c.mayDiscount);
  keys(c.typed);
  if (*c.button) clickNamed(c.button);
  drainEvents();
  ASSERT_TRUE(done);
  EXPECT_EQ(top(), nullptr);
  if (!c.kept) {
    ASSERT_EQ(cart->lines.size(), 2u);
    EXPECT_NE(cart->lines[0].key(), key);
    EXPECT_NE(cart->lines[1].key(), key);
    return;
  }
  ASSERT_EQ(cart->lines.size(), 3u);
  // The line keeps its place.
  EXPECT_EQ(cart->lines[1].key(), key);
  EXPECT_DOUBLE_EQ(cart->lines[1].qty, c.qtyAfter);
  EXPECT_DOUBLE_EQ(cart->lines[1].price, c.priceAfter);
}

// Whole units typed as 3.5 end as 3; merely skipping the point would have given 35. A weight of
// 1,5 takes three backspaces, and 0.1234 loses its fourth decimal. Without the permission Tab has
// no cell to go to, so the 5 joins the 2 and makes 25.
INSTANTIATE_TEST_SUITE_P(
    Sale, LineEditing,
    ::testing::Values(
        EditCase{"whole_units_take_no_decimals", false, 2, 50, true, "<3.5\n", "", true, 3, 50},
        EditCase{"weighed_line_takes_thousandths", true, 1.5, 50, true, "<<<0.1234\n", "", true, 0.123, 50},
        EditCase{"tab_edits_the_price", false, 2, 50, true, "\t<<12.5\n", "", true, 2, 12.5},
        EditCase{"tab_back_to_the_quantity", false, 2, 50, true, "\t\t<4", "lineDone", true, 4, 50},
        EditCase{"emptied_quantity_removes_the_line", false, 2, 50, true, "<\n", "", false, 0, 0},
        EditCase{"zero_quantity_removes_the_line", true, 2, 50, true, "<0.000\n", "", false, 0, 0},
        EditCase{"emptied_price_is_zero", false, 2, 50, true, "\t<<\n", "", true, 2, 0},
        EditCase{"without_the_permission_tab_does_nothing", false, 2, 50, false, "\t5\n", "", true, 25, 50},
        EditCase{"remove_button", false, 2, 50, true, "", "lineRemove", false, 0, 0},
        EditCase{"cancel_button_changes_nothing", false, 2, 50, true, "9\t9", "lineCancel", true, 2, 50},
        EditCase{"escape_changes_nothing", false, 2, 50, true, "9\t9^", "", true, 2, 50}),
    [](const auto& info) { return info.param.name; });

// Numbers are shown with a decimal comma, without trailing zeros or grouping. "1250,5" is six
// characters, hence six backspaces to empty it, after which the cell shows 0.
TEST_F(SaleDialogs, line_editor_shows_the_line_as_typed) {
  cart->lines.push_back(line("a", 1250.5, 1.25, true));
  bool done = false;
  auto task = collectVoid(sale_dialogs::editLine(ctx(), cart, cart->lines[0].key()), &done);
  drainEvents();
  auto* qty = find<ValueCell>("lineQty");
  auto* price = find<ValueCell>("linePrice");
  ASSERT_TRUE(qty && price);
  EXPECT_EQ(qty->value(), QStringLiteral("1,25"));
  EXPECT_EQ(price->value(), QStringLiteral("1250,5 ₽"));
  EXPECT_TRUE(qty->selected());
  click(price);
  EXPECT_TRUE(price->selected());
  EXPECT_FALSE(qty->selected());
  keys("<<<<<<");
  EXPECT_EQ(price->value(), QStringLiteral("0 ₽"));
  keys("^");
  EXPECT_TRUE(done);
}

TEST_F(SaleDialogs, a_line_gone_while_editing_is_left_alone) {
  cart->lines.push_back(line("a", 10, 2));
  cart->lines.push_back(line("b", 10, 2));
  bool done = false;
  auto task = collectVoid(sale_dialogs::editLine(ctx(), cart, cart->lines[0].key()), &done);
  drainEvents();
  // The line disappears behind the open editor. The keys then ask for an empty quantity, which
  // would remove a line, and line b has just moved to the first place. An editor that remembered
  // the index would take b away.
  cart->lines.erase(cart->lines.begin());
  keys("<\n");
  ASSERT_TRUE(done);
  ASSERT_EQ(cart->lines.size(), 1u);
  EXPECT_DOUBLE_EQ(cart->lines[0].qty, 2);
}

// ---------- quantity dialog ----------

struct QtyCase {
  const char* name;
  const char* typed;
  const char* button;
  // An empty text skips the check, which the cases ending in Enter or Esc need because their
  // dialog has gone by then.
  const char* display;
  std::optional<double> answer;
};

class QtyEntry : public SaleDialogs, public ::testing::WithParamInterface<QtyCase> {};

// The display is read before the button is pressed, while the dialog still exists. The comparison
// of optionals at the end covers both a quantity and a dismissal.
TEST_P(QtyEntry, answers_the_typed_quantity) {
  const QtyCase& c = GetParam();
  Outcome<double> out;
  auto task = collect(sale_dialogs::askQty(ctx(), J(R"({"uuid":"p","name":"Яблоки","unit":"кг"})")), &out);
  drainEvents();
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(text("qtyDisplay"), QStringLiteral("0 кг"));
  keys(c.typed);
  if (*c.display) {
    EXPECT_EQ(text("qtyDisplay"), QString::fromUtf8(c.display));
  }
  if (*c.button) clickNamed(c.button);
  drainEvents();
  ASSERT_TRUE(out.done);
  EXPECT_EQ(out.value, c.answer);
}

// A typed point is shown as a comma, and the fourth decimal of 1.2345 is dropped, not rounded.
// "0.00" is displayed as typed but answers nothing, just like an empty entry.
INSTANTIATE_TEST_SUITE_P(Sale, QtyEntry,
                         ::testing::Values(QtyCase{"half_a_kilo", "0,5\n", "", "", 0.5},
                                           QtyCase{"thousandths_at_most", "1.2345", "qtyDone", "1,234 кг", 1.234},
                                           QtyCase{"nothing_typed_is_none", "\n", "", "", std::nullopt},
                                           QtyCase{"zero_is_none", "0.00", "qtyDone", "0,00 кг", std::nullopt},
                                           QtyCase{"cancel_is_none", "3", "qtyCancel", "3 кг", std::nullopt},
                                           QtyCase{"escape_is_none", "3^", "", "", std::nullopt}),
                         [](const auto& info) { return info.param.name; });

// ---------- variation picker ----------

constexpr const char* kShirt = R"({"uuid":"p","name":"Футболка","price":100,"hasVariations":true,"variations":[
  {"id":"s","opt1":"S","price":120,"stock":3},
  {"id":"m","opt1":"M","stock":0},
  {"id":"l","opt1":"L"}]})";

struct PickCase {
  const char* name;
  bool sellOos;
  std::vector<const char*> taps;  // boxes tapped in order; "^" for Esc
  std::optional<const char*> chosen;
};

class VariationPick : public SaleDialogs, public ::testing::WithParamInterface<PickCase> {};

TEST_P(VariationPick, answers_the_chosen_variation) {
  const PickCase& c = GetParam();
  // Written before the picker opens, so the rule is in force when a box is tapped.
  Prefs::set(QStringLiteral("sellOos"), c.sellOos);
  const Json product = J(kShirt);
  Outcome<Json> out;
  auto task = collect(sale_dialogs::pickVariation(ctx(), product, Biz::variations(product)), &out);
  drainEvents();
  ASSERT_NE(top(), nullptr);
  for (const char* tap : c.taps) {
    if (QLatin1String(tap) == QLatin1String("^")) {
      keys("^");
    } else {
      // Boxes are named by position in the list: variation0 is S, variation1 is M and variation2
      // is L.
      clickNamed(tap);
    }
  }
  drainEvents();
  ASSERT_TRUE(out.done);
  if (!c.chosen) {
    EXPECT_FALSE(out.value.has_value());
    return;
  }
  ASSERT_TRUE(out.value.has_value());
  EXPECT_EQ(textOf(member(*out.value, "id")), QString::fromLatin1(*c.chosen));
}

// M has a stock of 0 and L has no stock at all, which counts as untracked and is sold freely. The
// refused case needs the Esc after its tap: the picker must still be open, and only Esc ends it,
// with no answer.
INSTANTIATE_TEST_SUITE_P(Sale, VariationPick,
                         ::testing::Values(PickCase{"in_stock", false, {"variation0"}, "s"},
                                           PickCase{"untracked_stock", false, {"variation2"}, "l"},
                                           PickCase{"out_of_stock_is_refused_and_stays", false, {"variation1", "^"}, std::nullopt},
                                           PickCase{"out_of_stock_sold_when_allowed", true, {"variation1"}, "m"},
                                           PickCase{"escape", false, {"^"}, std::nullopt},
                                           PickCase{"cancel", false, {"variationCancel"}, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
