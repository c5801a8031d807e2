// Every screen with a field that takes scans or searches: whatever the user
// does on it (a dialog closed by its button, its confirm, Enter or Esc; a
// tap on a chip, a drop-down or a search result), a code typed on the
// keyboard and ended with Enter then reaches that field, as a scanner's
// would, and is not joined to what the field held.

#include "tests/ui/scan_fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <gtest/gtest.h>

namespace {

// Runs one parameterized test over a table of cases, each pairing a screen with an opening action
// and the steps that close what it opened. The test builds the shop, checks that the screen's
// field has the keyboard, performs the action and the closing steps, then plays a timed code into
// the window and asks whether it arrived. Because the keys go to the window and not to the field,
// only the focus left behind decides where they land. The free functions are the opening actions;
// they drive the fixture's taps and keys and share its current screen and top dialog.
class ScanFocus;

// Closing keys among the buttons of a case.
constexpr const char* kEsc = "Esc";
constexpr const char* kEnter = "Enter";

// One row of the table at the end. Rows are plain data, so the same opening action can serve
// several rows that differ only in how the dialog is closed.
struct FocusCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  Screen screen;
  // A plain function pointer taking the fixture by reference, which is why the class is declared
  // ahead of this struct.
  void (*open)(ScanFocus&);
  // The steps that end the dialog that opened, one after the other: its
  // buttons by name, kEnter or kEsc. Empty: nothing opened a dialog.
  std::vector<const char*> close;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }

class ScanFocus : public ScanShop, public ::testing::WithParamInterface<FocusCase> {
 public:
  // Whether the code reached the field: the sale screen adds the scanned
  // product, the products screen opens its stock dialog, the back office
  // searches for it.
  bool arrived() {
    // What counts as arrival differs by screen, because the same code is a product of the shop on
    // two of them and mere search text on the other two. The test calls this before the scan as
    // well, where it must be false.
    switch (GetParam().screen) {
      case Screen::Sale:
        // The cart starts with one line of tea, so a line with the bread's id can come only from
        // its code: no opening action taps the bread.
        for (const CartLine& l : Carts::cur().lines)
          if (l.productId == bread_) return true;
        return false;
      case Screen::Products: return top() && top()->objectName() == QStringLiteral("stockDialog");
      case Screen::Orders:
      // The comparison is exact, so a code joined to older text fails: a field that held 12 would
      // now read 124600000000017.
      case Screen::Clients: return field()->text() == QLatin1String(kShopCode);
    }
    return false;
  }
  // Types into a shown field of the top dialog.
  void fill(const char* name, const char* text) {
    // With no dialog open the pointer stays null and the assertion reports it. A failed assertion
    // here returns from this helper only; the test body still goes on, with the case already
    // marked as failed.
    auto* f = top() ? in<QLineEdit>(top(), name) : nullptr;
    ASSERT_NE(f, nullptr) << name;
    // Sets the text directly, with no key events and no change of focus, so the field filled here
    // need not be the one that has the keyboard.
    f->setText(QString::fromUtf8(text));
  }
  void close(const char* what) {
    // These comparisons are of addresses, not of characters. The table must therefore use kEsc and
    // kEnter themselves; anything else is taken as the object name of a button in the top dialog.
    if (what == kEsc) {
      pressKey(window, Qt::Key_Escape);
      settle();
    } else if (what == kEnter) {
      enter();
    } else {
      tapInDialog(what);
    }
  }
};

TEST_P(ScanFocus, a_code_scanned_afterwards_reaches_the_field) {
  const FocusCase& c = GetParam();
  build(c.screen);
  // The starting point has to hold first: if the field lacked the keyboard from the beginning, the
  // result would say nothing about the action that follows.
  ASSERT_EQ(QApplication::focusWidget(), field());

  c.open(*this);
  if (!c.close.empty()) {
    ASSERT_NE(top(), nullptr) << "no dialog opened";
    // Each step acts on whichever dialog is on top at that moment. With confirmYes and then
    // formCancel, the first answers the question and the second closes the form that came up after
    // it, so a dialog must be there before each step.
    for (const char* what : c.close) {
      ASSERT_NE(top(), nullptr) << what;
      close(what);
    }
  }
  // A dialog still open would take the keys itself. On the products screen a leftover stock dialog
  // would even look like a successful scan.
  ASSERT_EQ(top(), nullptr) << "the dialog stayed";
  ASSERT_FALSE(arrived());

  // Thirteen digits 8 ms apart and then Enter, at a scanner's pace, starting 10 seconds after the
  // last timed run on the fixture's clock.
  typeTimed(QString::fromLatin1(kShopCode), kScannerGapMs);
  // On failure the message names the class of the widget that has the keyboard and the field's
  // text, which tells a lost focus from a code joined to old text.
  EXPECT_TRUE(arrived()) << "the keyboard is at "
                         << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                                         : "nothing")
                         << ", the field holds \"" << field()->text().toStdString() << '"';
}

// The T-shirt is stored with two variations, so a tap has to ask which one before anything goes
// into the cart.
void saleVariation(ScanFocus& t) { t.tapSaleTile("Футболка"); }
void saleQty(ScanFocus& t) { t.tapSaleTile("Сыр"); }
void saleLine(ScanFocus& t) { t.tapCartLine(); }
void saleClient(ScanFocus& t) { t.tapNamed("buyerBox"); }
// Opens the buyer dialog by key instead of by a tap, so no click has moved the keyboard
// beforehand. The key press alone does not drain the events, hence the settle.
void saleClientKey(ScanFocus& t) {
  pressKey(t.topWindow(), Qt::Key_F3);
  ScanFocus::settle();
}
void saleDiscount(ScanFocus& t) { t.tapNamed("discountRow"); }
void salePay(ScanFocus& t) { t.tapNamed("payButton"); }
void saleClear(ScanFocus& t) { t.tapNamed("clearCart"); }
// The flag picks the spot on the first tile: true taps its stock area, false the rest of the cell.
// The apples are the only product stored, so they are the first tile.
void productsStock(ScanFocus& t) { t.tapProducts(true); }
void productsTile(ScanFocus& t) { t.tapProducts(false); }
void productsNew(ScanFocus& t) { t.tapNamed("productsNew"); }
// No stored product carries 999, so Enter leads to a question about the unknown code, not to the
// stock dialog.
void productsUnknown(ScanFocus& t) {
  t.typeKeys(QStringLiteral("999"));
  t.enter();
}
void ordersPreview(ScanFocus& t) { t.tapNamed("actPreview"); }
void ordersSms(ScanFocus& t) { t.tapNamed("actSms"); }
void ordersEdit(ScanFocus& t) { t.tapNamed("actEdit"); }
void ordersPay(ScanFocus& t) { t.tapNamed("actPay"); }
void ordersDone(ScanFocus& t) { t.tapNamed("actDone"); }
void ordersReturn(ScanFocus& t) { t.tapNamed("actReturn"); }
void ordersCancel(ScanFocus& t) { t.tapNamed("actCancel"); }
void clientsNew(ScanFocus& t) { t.tapNamed("clientsNew"); }
void clientsCollect(ScanFocus& t) { t.tapNamed("clientCollect"); }

void saleBuyerNew(ScanFocus& t) {
  t.tapNamed("buyerBox");
  t.tapInDialog("clientNew");
  t.fill("clientPhone", "900000009");
}
// The chips share one object name, so the wanted category is told apart by its accessible name.
void saleChip(ScanFocus& t) {
  for (QWidget* chip : t.screen->findChildren<QWidget*>(QStringLiteral("categoryChip")))
    if (chip->accessibleName() == QStringLiteral("Выпечка")) ScanShop::click(chip);
  ScanFocus::settle();
}
// Leaves typed letters behind the tap on purpose: the code that follows must not be added to them.
// Milk has no variations and is not sold by weight, so no dialog is expected.
void saleResultTap(ScanFocus& t) {
  t.typeKeys(QStringLiteral("Мол"));
  t.tapSaleTile("Молоко");
}
void saleResultVariation(ScanFocus& t) {
  t.typeKeys(QStringLiteral("Фут"));
  t.tapSaleTile("Футболка");
}
void saleResultThenBuyer(ScanFocus& t) {
  saleResultTap(t);
  saleClientKey(t);
}
// The digit goes to whatever has the keyboard, so the stock dialog must have taken it on opening.
void productsStockTyped(ScanFocus& t) {
  productsStock(t);
  t.typeKeys(QStringLiteral("5"));
}
void productsNewFilled(ScanFocus& t) {
  productsNew(t);
  t.fill("formName", "Груша");
  t.fill("formPrice", "50");
}
void productsChip(ScanFocus& t) {
  for (QWidget* chip : t.screen->findChildren<QWidget*>(QStringLiteral("productsChip")))
    if (chip->accessibleName() == QStringLiteral("low")) ScanShop::click(chip);
  ScanFocus::settle();
}
void productsCombo(ScanFocus& t) {
  auto* combo = t.screen->findChild<QComboBox*>(QStringLiteral("productsCategory"));
  ASSERT_NE(combo, nullptr);
  ScanShop::click(combo);
  ScanFocus::settle();
  QAbstractItemView* list = combo->view();
  ASSERT_TRUE(list->isVisible()) << "the list did not open";
  // Chosen in the open list by its keys: a click there counts only after
  // the time of a double click has passed since the list opened.
  list->setCurrentIndex(combo->model()->index(1, 0));
  t.enter();
  // Proves that Enter really chose the row; a list that merely closed would leave the case testing
  // nothing.
  ASSERT_EQ(combo->currentIndex(), 1);
}
void productsResultTile(ScanFocus& t) {
  t.typeKeys(QStringLiteral("Ябл"));
  productsTile(t);
}
void productsResultStock(ScanFocus& t) {
  t.typeKeys(QStringLiteral("Ябл"));
  productsStock(t);
}
void clientsNewFilled(ScanFocus& t) {
  clientsNew(t);
  t.fill("clientPhone", "900000009");
}
void clientsDebtorsChip(ScanFocus& t) { t.tapNamed("clientsDebtors"); }
void ordersFilterSeg(ScanFocus& t) { t.tapNamed("ordersFilter"); }

using S = Screen;
// A new case needs a row here and, if no existing action fits, a function above. Steps that keep
// the dialog open are listed too: orders_edit_save raises a quantity, saves, then confirms. An
// empty list means the action must leave no dialog behind.
INSTANTIATE_TEST_SUITE_P(
    Screens, ScanFocus,
    ::testing::Values(
        FocusCase{"sale_variation_cancel", S::Sale, saleVariation, {"variationCancel"}},
        FocusCase{"sale_variation_esc", S::Sale, saleVariation, {kEsc}},
        FocusCase{"sale_variation_pick", S::Sale, saleVariation, {"variation0"}},
        FocusCase{"sale_quantity_cancel", S::Sale, saleQty, {"qtyCancel"}},
        FocusCase{"sale_quantity_esc", S::Sale, saleQty, {kEsc}},
        FocusCase{"sale_quantity_done", S::Sale, saleQty, {"qtyDone"}},
        FocusCase{"sale_line_cancel", S::Sale, saleLine, {"lineCancel"}},
        FocusCase{"sale_line_esc", S::Sale, saleLine, {kEsc}},
        FocusCase{"sale_line_done", S::Sale, saleLine, {"lineDone"}},
        FocusCase{"sale_line_enter", S::Sale, saleLine, {kEnter}},
        FocusCase{"sale_buyer_close", S::Sale, saleClient, {"clientClose"}},
        FocusCase{"sale_buyer_f3_esc", S::Sale, saleClientKey, {kEsc}},
        FocusCase{"sale_buyer_enter_picks", S::Sale, saleClient, {kEnter}},
        FocusCase{"sale_buyer_new_save", S::Sale, saleBuyerNew, {"clientSave"}},
        FocusCase{"sale_discount_none", S::Sale, saleDiscount, {"discountNone"}},
        FocusCase{"sale_discount_esc", S::Sale, saleDiscount, {kEsc}},
        FocusCase{"sale_discount_apply", S::Sale, saleDiscount, {"discountApply"}},
        FocusCase{"sale_discount_enter", S::Sale, saleDiscount, {kEnter}},
        FocusCase{"sale_pay_close", S::Sale, salePay, {"payClose"}},
        FocusCase{"sale_pay_esc", S::Sale, salePay, {kEsc}},
        FocusCase{"sale_pay_result_new_sale", S::Sale, salePay, {"payConfirm", "payNext"}},
        FocusCase{"sale_pay_result_enter", S::Sale, salePay, {kEnter, kEnter}},
        FocusCase{"sale_pay_result_esc", S::Sale, salePay, {"payConfirm", kEsc}},
        FocusCase{"sale_clear_cancel", S::Sale, saleClear, {"confirmCancel"}},
        FocusCase{"sale_clear_esc", S::Sale, saleClear, {kEsc}},
        FocusCase{"sale_clear_yes", S::Sale, saleClear, {"confirmYes"}},
        FocusCase{"sale_clear_enter", S::Sale, saleClear, {kEnter}},
        FocusCase{"sale_category_chip", S::Sale, saleChip, {}},
        FocusCase{"sale_result_tap", S::Sale, saleResultTap, {}},
        FocusCase{"sale_result_tap_variation", S::Sale, saleResultVariation, {"variation1"}},
        FocusCase{"sale_result_tap_then_buyer", S::Sale, saleResultThenBuyer, {"clientClose"}},
        FocusCase{"products_stock_cancel", S::Products, productsStock, {"stockCancel"}},
        FocusCase{"products_stock_esc", S::Products, productsStock, {kEsc}},
        FocusCase{"products_stock_save", S::Products, productsStockTyped, {"stockSave"}},
        FocusCase{"products_stock_enter", S::Products, productsStockTyped, {kEnter}},
        FocusCase{"products_tile_cancel", S::Products, productsTile, {"formCancel"}},
        FocusCase{"products_tile_esc", S::Products, productsTile, {kEsc}},
        FocusCase{"products_tile_save", S::Products, productsTile, {"formSave"}},
        FocusCase{"products_new_cancel", S::Products, productsNew, {"formCancel"}},
        FocusCase{"products_new_esc", S::Products, productsNew, {kEsc}},
        FocusCase{"products_new_save", S::Products, productsNewFilled, {"formSave"}},
        FocusCase{"products_unknown_code_cancel", S::Products, productsUnknown, {"confirmCancel"}},
        FocusCase{"products_unknown_code_esc", S::Products, productsUnknown, {kEsc}},
        FocusCase{"products_unknown_code_create", S::Products, productsUnknown, {"confirmYes", "formCancel"}},
        FocusCase{"products_unknown_code_enter", S::Products, productsUnknown, {kEnter, "formCancel"}},
        FocusCase{"products_filter_chip", S::Products, productsChip, {}},
        FocusCase{"products_category_combo", S::Products, productsCombo, {}},
        FocusCase{"products_result_tile", S::Products, productsResultTile, {"formCancel"}},
        FocusCase{"products_result_stock", S::Products, productsResultStock, {"stockCancel"}},
        FocusCase{"orders_receipt_close", S::Orders, ordersPreview, {"closeButton"}},
        FocusCase{"orders_receipt_esc", S::Orders, ordersPreview, {kEsc}},
        FocusCase{"orders_sms_cancel", S::Orders, ordersSms, {"confirmCancel"}},
        FocusCase{"orders_sms_esc", S::Orders, ordersSms, {kEsc}},
        FocusCase{"orders_edit_cancel", S::Orders, ordersEdit, {"orderEditCancel"}},
        FocusCase{"orders_edit_esc", S::Orders, ordersEdit, {kEsc}},
        FocusCase{"orders_edit_save", S::Orders, ordersEdit, {"orderEditPlus0", "orderEditSave", "confirmYes"}},
        FocusCase{"orders_payment_cancel", S::Orders, ordersPay, {"paymentCancel"}},
        FocusCase{"orders_payment_esc", S::Orders, ordersPay, {kEsc}},
        FocusCase{"orders_payment_accept", S::Orders, ordersPay, {"paymentAccept"}},
        FocusCase{"orders_done_cancel", S::Orders, ordersDone, {"confirmCancel"}},
        FocusCase{"orders_done_esc", S::Orders, ordersDone, {kEsc}},
        FocusCase{"orders_done_yes", S::Orders, ordersDone, {"confirmYes"}},
        FocusCase{"orders_return_cancel", S::Orders, ordersReturn, {"confirmCancel"}},
        FocusCase{"orders_return_esc", S::Orders, ordersReturn, {kEsc}},
        FocusCase{"orders_return_yes", S::Orders, ordersReturn, {"confirmYes"}},
        FocusCase{"orders_cancel_cancel", S::Orders, ordersCancel, {"confirmCancel"}},
        FocusCase{"orders_cancel_esc", S::Orders, ordersCancel, {kEsc}},
        FocusCase{"orders_cancel_yes", S::Orders, ordersCancel, {"confirmYes"}},
        FocusCase{"orders_filter", S::Orders, ordersFilterSeg, {}},
        FocusCase{"clients_new_back_close", S::Clients, clientsNew, {"clientBack", "clientClose"}},
        FocusCase{"clients_new_esc", S::Clients, clientsNew, {kEsc}},
        FocusCase{"clients_new_save", S::Clients, clientsNewFilled, {"clientSave"}},
        FocusCase{"clients_debt_cancel", S::Clients, clientsCollect, {"paymentCancel"}},
        FocusCase{"clients_debt_esc", S::Clients, clientsCollect, {kEsc}},
        FocusCase{"clients_debt_accept", S::Clients, clientsCollect, {"paymentAccept"}},
        FocusCase{"clients_debtors_chip", S::Clients, clientsDebtorsChip, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
