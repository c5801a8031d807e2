/*
 * Drives the stock dialog by keys and taps and checks both what it shows and what it writes. A
 * test stores a product, open() shows the dialog over a bare page, keys() and mode() act on it,
 * and cell() and label() read it back. After saving, stockOf() reads the product from the store
 * again, and ops() gives the operations written, where a receipt has the kind "receive" and a
 * recount the kind "set".
 */
#include "ui/office/stock_dialog.h"

#include "core/base/util.h"
#include "tests/ui/office/office_fixture.h"
#include "ui/kit/parts.h"
#include "ui/kit/value_cell.h"

namespace {

class StockDialogTest : public OfficeTest {
 protected:
  void SetUp() override {
    OfficeTest::SetUp();
    page = new QWidget;
    layers = show(page);
  }
  void open(const Json& p) {
    // The dialog is still open when this returns, so the test can type into it. The ASSERT ends
    // only open() itself, not the test that called it.
    start(products_screen::stockDialog(layers->page(), p));
    ASSERT_NE(top(), nullptr);
  }
  // Keys as the keyboard types them; the keypad takes them while on top.
  void keys(const QString& text) {
    // Takes digits, '.' for the decimal key and '<' for Backspace, which carries no text; another
    // character would turn into an unrelated key code. '7' is 7 past '0', which gives Qt::Key_7.
    for (QChar c : text) {
      const int key = c == u'.' ? Qt::Key_Period : c == u'<' ? Qt::Key_Backspace : Qt::Key_0 + (c.unicode() - u'0');
      pressKey(window, key, Qt::NoModifier, c == u'<' ? QString() : QString(c));
    }
    drainEvents();
  }
  void key(int k) {
    pressKey(window, k);
    settle();
  }
  QString cell(const char* name) {
    auto* c = part<ValueCell>(name);
    return c ? c->value() : QStringLiteral("<none>");
  }
  QString label(const char* name) {
    auto* l = part<Label>(name);
    return l ? l->text() : QStringLiteral("<none>");
  }
  bool saveEnabled() { return part<Button>("stockSave")->isEnabled(); }
  void mode(int item) {
    auto* seg = part<Seg>("stockMode");
    ASSERT_NE(seg, nullptr);
    ::tap(seg, seg->itemRect(item).center());
    drainEvents();
  }
  bool toastSaid(const QString& text) {
    // Searches the whole window, since the toast is looked for after the dialog has closed.
    for (Label* l : window->findChildren<Label*>())
      if (l->text() == text && l->isVisible()) return true;
    return false;
  }
  // Reads the saved product, because p keeps the figures from before the dialog. An unknown
  // variation id gives nullopt, which equals no number, so the check fails.
  std::optional<double> stockOf(const Json& p, const char* variation = nullptr) {
    const Json s = stored(p);
    if (!variation) return records::stockOf(member(s, "stock"));
    for (const Json& v : s["variations"])
      if (v["id"] == variation) return records::stockOf(member(v, "stock"));
    return std::nullopt;
  }
  QWidget* page = nullptr;
};

TEST_F(StockDialogTest, whole_units_refuse_decimals_and_receive_adds) {
  const Json p = product(Json{{"name", "Чай"}, {"stock", 2}, {"unit", "шт"}});
  open(p);
  EXPECT_EQ(label("stockCurrent"), QStringLiteral("Сейчас: 2 шт"));
  keys(QStringLiteral("5.5"));
  // A piece unit takes the separator but not the digit after it, so a bare comma stays in the
  // cell. The quantity is 5, and 2 + 5 makes 7.
  EXPECT_EQ(cell("stockQty"), QStringLiteral("5, шт"));
  EXPECT_EQ(label("stockResult"), QStringLiteral("Станет: 7 шт"));
  key(Qt::Key_Return);
  EXPECT_EQ(top(), nullptr);
  EXPECT_EQ(stockOf(p), 7);
  ASSERT_EQ(ops().size(), 1u);
  EXPECT_EQ(ops()[0]["kind"], "receive");
  EXPECT_TRUE(toastSaid(QStringLiteral("Остаток обновлён")));
}

TEST_F(StockDialogTest, kilograms_take_three_decimals) {
  const Json p = product(Json{{"name", "Сыр"}, {"stock", 1}, {"unit", "кг"}});
  open(p);
  keys(QStringLiteral("1.2345"));
  // The fourth decimal is refused, not rounded in: 1.2345 stays at 1.234, and 1 + 1.234 makes
  // 2.234.
  EXPECT_EQ(cell("stockQty"), QStringLiteral("1,234 кг"));
  EXPECT_EQ(label("stockResult"), QStringLiteral("Станет: ") + util::qtyStr(2.234) + QStringLiteral(" кг"));
  press("stockSave");
  EXPECT_DOUBLE_EQ(*stockOf(p), 2.234);
}

TEST_F(StockDialogTest, zero_is_no_receipt_but_a_valid_recount) {
  const Json p = product(Json{{"name", "Чай"}, {"stock", 4}});
  open(p);
  keys(QStringLiteral("0"));
  EXPECT_FALSE(saveEnabled());
  key(Qt::Key_Return);
  ASSERT_NE(top(), nullptr);
  // The typed 0 carries over to the recount, where it means that nothing is left, so the stock
  // goes from 4 to 0.
  mode(1);
  EXPECT_EQ(part<ValueCell>("stockQty")->findChild<Label*>()->text(), QStringLiteral("Фактически"));
  EXPECT_TRUE(saveEnabled());
  key(Qt::Key_Return);
  EXPECT_EQ(top(), nullptr);
  EXPECT_EQ(stockOf(p), 0);
  ASSERT_EQ(ops().size(), 1u);
  EXPECT_EQ(ops()[0]["kind"], "set");
}

TEST_F(StockDialogTest, an_untracked_product_receiving_5_has_stock_5) {
  const Json p = product(Json{{"name", "Чай"}, {"stock", nullptr}});
  open(p);
  EXPECT_EQ(label("stockCurrent"), QStringLiteral("Остаток пока не ведётся — после сохранения начнём считать"));
  keys(QStringLiteral("5"));
  EXPECT_EQ(label("stockResult"), QStringLiteral("Станет: 5 шт"));
  key(Qt::Key_Return);
  EXPECT_EQ(stockOf(p), 5);
}

TEST_F(StockDialogTest, cost_cell_follows_tab_and_goes_to_the_product_for_a_variation) {
  const Json p = product(Json{{"name", "Рубашка"},
                              {"cost", 3},
                              {"hasVariations", true},
                              {"variations", {{{"id", "a"}, {"opt1", "S"}, {"stock", 1}},
                                              {{"id", "b"}, {"opt1", "M"}, {"opt2", "Белый"}, {"stock", 2}}}}});
  open(p);
  EXPECT_EQ(label("stockCurrent"), QStringLiteral("Сейчас: 1 шт"));  // the first variation
  keys(QStringLiteral("3"));
  Chip* second = nullptr;
  // The chips share one object name, so the wanted one is found by its accessible name, made of
  // both options.
  for (Chip* c : top()->findChildren<Chip*>(QStringLiteral("stockVariation")))
    if (c->accessibleName() == QStringLiteral("M · Белый") && c->isVisible()) second = c;
  ASSERT_NE(second, nullptr);
  ::tap(second);
  drainEvents();
  EXPECT_EQ(label("stockCurrent"), QStringLiteral("Сейчас: 2 шт"));
  EXPECT_EQ(cell("stockQty"), QStringLiteral("3 шт"));  // typed text stays
  key(Qt::Key_Tab);
  keys(QStringLiteral("12.5"));
  EXPECT_EQ(cell("stockCost"), QStringLiteral("12,5 с."));
  key(Qt::Key_Return);
  // The receipt reaches only the chosen variation, 2 + 3, while the cost is written on the product
  // itself.
  EXPECT_EQ(stockOf(p, "b"), 5);
  EXPECT_EQ(stockOf(p, "a"), 1);
  EXPECT_EQ(stored(p)["cost"], 12.5);
}

TEST_F(StockDialogTest, without_finance_no_cost_cell_and_tab_does_nothing) {
  signIn(Json{{"canSeeFinance", false}, {"canManageStock", true}});
  const Json p = product(Json{{"name", "Чай"}, {"stock", 1}, {"cost", 3}});
  open(p);
  EXPECT_EQ(part<ValueCell>("stockCost"), nullptr);
  // With no cost cell to go to, Tab must leave the quantity cell active, so the 2 typed next still
  // lands there and makes 1 + 2.
  key(Qt::Key_Tab);
  keys(QStringLiteral("2"));
  EXPECT_EQ(cell("stockQty"), QStringLiteral("2 шт"));
  key(Qt::Key_Return);
  EXPECT_EQ(stockOf(p), 3);
  EXPECT_EQ(stored(p)["cost"], 3);
}

// A tap near the corner of the top layer closes the dialog, and the typed 9 must leave no trace in
// the operations or the stock.
TEST_F(StockDialogTest, dismissed_after_typing_writes_nothing) {
  const Json p = product(Json{{"name", "Чай"}, {"stock", 1}});
  open(p);
  keys(QStringLiteral("9"));
  ::tap(top(), QPointF(5, 5));
  settle();
  EXPECT_EQ(top(), nullptr);
  EXPECT_TRUE(ops().empty());
  EXPECT_EQ(stockOf(p), 1);
  EXPECT_FALSE(toastSaid(QStringLiteral("Остаток обновлён")));
}

}  // namespace
