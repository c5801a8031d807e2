/*
 * Checks the back-office product list through its own widgets: search field, chips, category menu,
 * grid and the dialogs they open. Tests store products, open the screen and compare what the grid
 * has laid out with the full list behind it, since rows are laid out sixty at a time. Later
 * fixtures add virtual time, first to measure the gap between pulls and then to hold back idle
 * work so that the list is used while still partly ordered. There the expected order comes from
 * Biz, read separately from the screen. The last test needs no screen and checks the column widths
 * alone.
 */
#include "ui/office/products_screen.h"

#include "core/base/async.h"
#include "core/sales/biz.h"
#include "tests/ui/office/office_fixture.h"
#include "ui/kit/parts.h"

#include <QComboBox>
#include <QScrollBar>

namespace {

class ProductsScreenTest : public OfficeTest {
 protected:
  // Products stored before this call are there for the first layout; later ones reach the screen
  // through a change notice.
  void open() {
    screen = new ProductsScreen;
    layers = show(screen);
    settle();
  }
  ProductsGrid* grid() { return screen->findChild<ProductsGrid*>(QStringLiteral("productsGrid")); }
  QLineEdit* search() { return screen->findChild<QLineEdit*>(QStringLiteral("productsSearch")); }
  // The fields of extra are merged over the defaults, so they can add a barcode to the whole
  // series or replace the price.
  void many(int n, Json extra = Json::object()) {
    store().batch([&] {
      for (int i = 0; i < n; ++i) {
        Json m{{"name", QStringLiteral("Товар %1").arg(i, 3, 10, QLatin1Char('0')).toStdString()}, {"price", 10}};
        m.update(extra);
        product(m);
      }
      return true;
    });
  }
  void toEnd() {
    QScrollBar* bar = grid()->verticalScrollBar();
    // The maximum grows as rows are added, so one call brings one more page: 130 products go from
    // 60 to 120 to 130 in two calls.
    bar->setValue(bar->maximum());
    drainEvents();
  }
  // A scanner types the code, then Enter.
  void typeCode(const QString& code) {
    search()->setFocus();
    search()->setText(code);
    drainEvents();
  }
  // Kept apart from typeCode() so that a test can scroll between the typing and the Enter.
  void enter() {
    pressKey(search(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    settle();
  }
  void scan(const QString& code) {
    typeCode(code);
    enter();
  }
  void tapStock(int i) {
    ::tap(grid()->viewport(), QRectF(grid()->stockRect(i)).center());
    settle();
  }
  // Looks through the labels of the whole window for this exact text. Visibility counts, since a
  // hidden label may still hold its text.
  bool toastSaid(const QString& text) {
    for (Label* l : window->findChildren<Label*>())
      if (l->text() == text && l->isVisible()) return true;
    return false;
  }
  QString chipLabel(const char* key) {
    for (Chip* c : screen->findChildren<Chip*>(QStringLiteral("productsChip")))
      if (c->accessibleName() == QLatin1String(key) && !c->isHidden()) return c->accessibleDescription();
    return QStringLiteral("<none>");
  }
  // A key without a shown chip taps nothing.
  void chooseChip(const char* key) {
    for (Chip* c : screen->findChildren<Chip*>(QStringLiteral("productsChip")))
      if (c->accessibleName() == QLatin1String(key) && !c->isHidden()) {
        ::tap(c);
        break;
      }
    drainEvents();
  }
  ProductsScreen* screen = nullptr;
};

TEST_F(ProductsScreenTest, sixty_one_products_show_sixty_then_all_after_a_scroll) {
  many(61);
  open();
  EXPECT_TRUE(search()->hasFocus());
  // _list() holds all the matches, while laidOut() counts the rows placed so far.
  EXPECT_EQ(screen->_list().size(), 61u);
  EXPECT_EQ(grid()->laidOut(), 60);
  // The ring stands for rows still to come and goes once the last is laid out; the footer gives
  // the total.
  EXPECT_TRUE(grid()->ringShown());
  toEnd();
  EXPECT_EQ(grid()->laidOut(), 61);
  EXPECT_FALSE(grid()->ringShown());
  EXPECT_EQ(grid()->footerText(), QStringLiteral("Товаров: 61"));
}

TEST_F(ProductsScreenTest, typing_or_a_chip_brings_back_the_top_and_sixty) {
  many(130);
  open();
  toEnd();
  toEnd();
  EXPECT_EQ(grid()->laidOut(), 130);
  // All 130 names match this text, so falling back to 60 rows comes from the reset and not from a
  // shorter list.
  search()->setText(QStringLiteral("Товар"));
  drainEvents();
  EXPECT_EQ(grid()->laidOut(), 60);
  EXPECT_EQ(grid()->verticalScrollBar()->value(), 0);
  toEnd();
  // The scroll has brought the grid to 120 of the same 130 matches, so 60 afterwards shows that a
  // chip starts again from the top too.
  chooseChip("all");
  EXPECT_EQ(grid()->laidOut(), 60);
  EXPECT_EQ(grid()->verticalScrollBar()->value(), 0);
}

TEST_F(ProductsScreenTest, a_scan_with_blanks_opens_the_stock_dialog_and_keeps_the_page) {
  many(100, Json{{"barcode", "91234"}});  // all found by the typed code
  // The code 123 is contained in 91234, so typing it finds all 101 products, but only this one has
  // it as its whole barcode, and that is the one Enter opens.
  const Json p = product(Json{{"name", "Яблоко"}, {"barcode", "123"}, {"stock", 2}});
  open();
  typeCode(QStringLiteral(" 123 "));
  toEnd();
  const int laid = grid()->laidOut();
  // Without a second page laid out, the later comparison could not tell a kept page from a reset
  // one.
  ASSERT_GT(laid, 60);
  enter();
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(top()->objectName(), QStringLiteral("stockDialog"));
  // Enter empties the field, so the next scan does not run on from this code.
  EXPECT_EQ(search()->text(), QString());
  EXPECT_EQ(grid()->laidOut(), laid);  // Enter is no reset
  pressKey(window, Qt::Key_Escape);
  settle();
  EXPECT_EQ(top(), nullptr);
  // Focus has to return to the search once the dialog closes, or the next scan would go elsewhere.
  EXPECT_TRUE(search()->hasFocus());
}

TEST_F(ProductsScreenTest, an_unknown_code_offers_a_new_product_with_the_code) {
  open();
  scan(QStringLiteral("999"));
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(top()->objectName(), QStringLiteral("confirm"));
  EXPECT_EQ(part<Label>("dialogTitle")->text(), QStringLiteral("Товара со штрихкодом 999 нет"));
  Button* yes = nullptr;
  // The button is found by its label.
  for (Button* b : top()->findChildren<Button*>())
    if (b->text() == QStringLiteral("Создать товар")) yes = b;
  ASSERT_NE(yes, nullptr);
  yes->click();
  settle();
  // A further round, because the form comes only after the confirmation has been answered.
  settle();
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(top()->objectName(), QStringLiteral("productForm"));
  EXPECT_EQ(part<QLineEdit>("formCode")->text(), QStringLiteral("999"));
}

TEST_F(ProductsScreenTest, a_code_that_only_a_variation_carries_is_unknown) {
  // Stock may be managed but products not edited, so an unknown code gets a toast and no offer to
  // create one.
  signIn(Json{{"canEditPrices", false}, {"canManageStock", true}});
  product(Json{{"name", "Рубашка"}, {"hasVariations", true}, {"variations", {{{"id", "a"}, {"barcode", "555"}}}}});
  open();
  // Enter compares the code with the products' own barcodes; 555 sits on a variation and so counts
  // as not found.
  scan(QStringLiteral("555"));
  EXPECT_EQ(top(), nullptr);
  EXPECT_TRUE(toastSaid(QStringLiteral("Товар «555» не найден")));
  auto* add = screen->findChild<Button*>(QStringLiteral("productsNew"));
  // Without the right to edit, the button for a new product may be absent or merely hidden; both
  // pass.
  EXPECT_TRUE(!add || !add->isVisible());
}

TEST_F(ProductsScreenTest, without_the_stock_right_a_stock_tap_and_a_known_scan_only_say_so) {
  signIn(Json{{"canManageStock", false}});
  product(Json{{"name", "Яблоко"}, {"barcode", "123"}, {"stock", 2}});
  open();
  tapStock(0);
  EXPECT_EQ(top(), nullptr);
  EXPECT_TRUE(toastSaid(QStringLiteral("Нет права менять остатки")));
  // The code is known and would open the stock dialog for a user with the right.
  scan(QStringLiteral("123"));
  EXPECT_EQ(top(), nullptr);
}

TEST_F(ProductsScreenTest, the_right_is_asked_at_the_tap_not_when_the_screen_was_built) {
  product(Json{{"name", "Яблоко"}, {"stock", 2}});
  open();
  // The shop takes the right away while the screen stays open.
  configure(Json{{"role", "staff"},
                 {"shop", {{"id", 7}, {"currency_symbol", "с."}}},
                 {"employee_perms", {{"canManageStock", false}, {"canEditPrices", false}}}});
  // The screen is not reopened: it was built with the right in place and has to notice the loss on
  // its own.
  settle();
  tapStock(0);
  EXPECT_EQ(top(), nullptr);
  EXPECT_TRUE(toastSaid(QStringLiteral("Нет права менять остатки")));
  ::tap(grid()->viewport(), QRectF(grid()->cellRect(0)).center() - QPointF(200, 0));
  settle();
  // The second tap lands on the tile 200 pixels left of its centre, and without canEditPrices no
  // form opens either.
  EXPECT_EQ(top(), nullptr);
}

TEST_F(ProductsScreenTest, stock_button_opens_the_dialog_and_a_tile_the_form) {
  product(Json{{"name", "Яблоко"}, {"stock", 2}});
  open();
  tapStock(0);
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(top()->objectName(), QStringLiteral("stockDialog"));
  pressKey(window, Qt::Key_Escape);
  settle();
  ::tap(grid()->viewport(), QPointF(grid()->cellRect(0).left() + 100, grid()->cellRect(0).center().y()));
  // That tap falls 100 pixels inside the tile's left edge, away from the stock button, so it opens
  // the form.
  settle();
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(top()->objectName(), QStringLiteral("productForm"));
}

TEST_F(ProductsScreenTest, chip_counts_and_filters) {
  product(Json{{"name", "Низкий скрытый"}, {"stock", 0}, {"active", false}, {"barcode", "1"}});
  // A stock equal to minQty already counts as low: 5 of 5 is low, 6 of 5 in the next product is
  // not.
  product(Json{{"name", "Низкий"}, {"stock", 5}, {"minQty", 5}, {"barcode", "2"}});
  product(Json{{"name", "Полный"}, {"stock", 6}, {"minQty", 5}});
  product(Json{{"name", "Без учёта"}, {"hasVariations", true}, {"variations", {{{"id", "a"}}, {{"id", "b"}}}}});
  open();
  EXPECT_EQ(chipLabel("all"), QStringLiteral("Все · 4"));
  // The hidden product with stock 0 is left out of this count, although the filtered list below
  // does show it.
  EXPECT_EQ(chipLabel("low"), QStringLiteral("Заканчиваются · 1"));
  // "Полный" and "Без учёта" have no barcode; the two low products do.
  EXPECT_EQ(chipLabel("nocode"), QStringLiteral("Без штрихкода · 2"));
  EXPECT_EQ(chipLabel("hidden"), QStringLiteral("Скрытые · 1"));
  chooseChip("low");
  ASSERT_EQ(screen->_list().size(), 2u);  // the hidden low product is listed
  EXPECT_EQ(textOf((*screen->_list()[0])["name"]), QStringLiteral("Низкий"));
  EXPECT_EQ(textOf((*screen->_list()[1])["name"]), QStringLiteral("Низкий скрытый"));
}

TEST_F(ProductsScreenTest, an_empty_shop_shows_the_empty_state_and_a_bare_all_chip) {
  open();
  // With no products the label stands alone, without a zero after it.
  EXPECT_EQ(chipLabel("all"), QStringLiteral("Все"));
  EXPECT_TRUE(screen->findChild<QWidget*>(QStringLiteral("productsEmpty"))->isVisible());
}

TEST_F(ProductsScreenTest, the_category_menu_narrows_the_list) {
  // The uuid is what a product's categoryId refers to.
  store().put(QStringLiteral("categories"), Json{{"uuid", "c1"}, {"name", "Фрукты"}, {"sort", 1}});
  product(Json{{"name", "Яблоко"}, {"categoryId", "c1"}});
  product(Json{{"name", "Хлеб"}});
  open();
  auto* menu = screen->findChild<QComboBox*>(QStringLiteral("productsCategory"));
  ASSERT_TRUE(menu->isVisible());
  ASSERT_EQ(menu->count(), 2);
  EXPECT_EQ(menu->itemText(1), QStringLiteral("Фрукты"));
  // Setting the index from code would not emit activated, which Qt keeps for a choice by the user,
  // so the signal is sent by hand.
  emit menu->activated(1);
  drainEvents();
  ASSERT_EQ(screen->_list().size(), 1u);
  EXPECT_EQ(textOf((*screen->_list()[0])["name"]), QStringLiteral("Яблоко"));
}

TEST_F(ProductsScreenTest, a_change_elsewhere_shows_at_once) {
  const Json p = product(Json{{"name", "Яблоко"}, {"stock", 2}});
  open();
  // No changed() follows here, so setStock() has to reach the screen by itself; the product stored
  // below is announced explicitly.
  ASSERT_TRUE(Biz::setStock(p, 9));
  settle();
  EXPECT_EQ(Biz::stockOf(*screen->_list()[0]), 9);
  product(Json{{"name", "Абрикос"}});
  App::I().changed();
  settle();
  ASSERT_EQ(screen->_list().size(), 2u);
  // The newcomer sorts before "Яблоко", so it must take the first row and not be appended.
  EXPECT_EQ(textOf((*screen->_list()[0])["name"]), QStringLiteral("Абрикос"));
}

class ProductsPullTest : public ProductsScreenTest {
 protected:
  void SetUp() override {
    // Virtual time starts before the base fixture and ends after it, so setup and teardown both
    // run on this clock.
    time = std::make_unique<FakeTime>();
    ProductsScreenTest::SetUp();
  }
  void TearDown() override {
    ProductsScreenTest::TearDown();
    time.reset();
  }
  std::unique_ptr<FakeTime> time;
};

TEST_F(ProductsPullTest, the_end_of_the_list_pulls_at_most_once_in_twenty_seconds) {
  using namespace std::chrono_literals;
  many(3);
  open();
  // Zero means that no pull has been made yet.
  EXPECT_EQ(screen->lastPull(), 0);
  screen->_onScroll();  // everything shown, at the end
  settle();
  const int64_t first = screen->lastPull();
  EXPECT_EQ(first, async::nowMs());
  // 19 seconds after the first pull a scroll changes nothing. One second more makes exactly 20,
  // which is already enough, so the second pull is stamped 20000 ms after the first.
  time->advance(19s);
  screen->_onScroll();
  settle();
  EXPECT_EQ(screen->lastPull(), first);
  time->advance(1s);
  screen->_onScroll();
  settle();
  EXPECT_EQ(screen->lastPull(), first + 20000);
  // The pull has also finished, not just started.
  EXPECT_FALSE(screen->pulling());
}

// On virtual time the idle work waits: the catalogue is ordered only as far
// as the screen reads it.
class ProductsIdleTest : public ProductsPullTest {
 protected:
  // Several pages of products in no order, names in two scripts that differ
  // only in case, and equal names.
  void seed(int n) {
    store().batch([&] {
      for (int i = 0; i < n; ++i) {
        // Multiplying by the prime 389 visits each k below n once, in scattered order, as long as
        // n is no multiple of 389. For 700 the sequence begins 0, 389, 78.
        const int k = (i * 389) % n;
        const char* stems[] = {"товар ", "Товар ", "tovar ", "ТОВАР "};
        // The number repeats every n / 3 values, so n must be at least 3. With 700 the period is
        // 233, and k = 0, 233, 466 and 699 give "товар 0", "Товар 0", "tovar 0" and "ТОВАР 0".
        Json p{{"name", stems[k % 4] + std::to_string(k % (n / 3))}, {"price", 1}};
        // One product in seven tracks stock, with 0, 1 or 2 pieces; the others have no stock
        // field.
        if (k % 7 == 0) p["stock"] = k % 3;
        product(p);
      }
      return true;
    });
  }
  // Compares record pointers, not contents, so two products with names equal but for case cannot
  // be swapped unnoticed. plain must have at least as many rows as are laid out.
  void expectRows(const std::vector<Rec>& plain) {
    for (int i = 0; i < grid()->laidOut(); ++i) ASSERT_EQ(grid()->at(i).get(), plain[size_t(i)].get()) << "row " << i;
  }
};

TEST_F(ProductsIdleTest, rows_laid_out_while_the_catalogue_is_ordered_bit_by_bit_are_its_order) {
  seed(700);
  open();
  const std::vector<Rec> plain = Biz::products(false);
  ASSERT_EQ(plain.size(), 700u);
  EXPECT_EQ(grid()->laidOut(), 60);
  EXPECT_TRUE(grid()->ringShown());
  // From 60 rows, 700 take eleven scrolls. The bound of 20 ends the loop if the grid stops
  // growing, and the check after it then fails.
  for (int page = 0; page < 20 && grid()->laidOut() < 700; ++page) {
    expectRows(plain);
    toEnd();
  }
  EXPECT_EQ(grid()->laidOut(), 700);
  expectRows(plain);
  EXPECT_EQ(grid()->footerText(), QStringLiteral("Товаров: 700"));
  EXPECT_EQ(screen->_list(), plain);
}

TEST_F(ProductsIdleTest, a_change_a_chip_or_a_search_before_the_order_is_done_see_the_whole_catalogue) {
  seed(700);
  open();
  // A receipt for a product far down the list and one on screen.
  const std::vector<Rec> before = Biz::products(false);
  // Row 650 lies far beyond the 60 rows laid out, while row 2 is among them.
  ASSERT_TRUE(Biz::setStock(*before[650], 1));
  ASSERT_TRUE(Biz::setStock(*before[2], 0));
  settle();
  // Read again after the changes, because expectRows() goes by pointer and a record from before
  // may no longer be the current one.
  std::vector<Rec> plain = Biz::products(false);
  expectRows(plain);
  EXPECT_EQ(Biz::stockOf(*grid()->at(2)), 0);
  chooseChip("low");
  // The expected list is filtered from the full order, so both membership and order are checked.
  std::vector<Rec> low;
  for (const Rec& r : plain)
    if (Biz::lowStock(*r)) low.push_back(r);
  EXPECT_EQ(screen->_list(), low);
  chooseChip("all");
  search()->setText(QStringLiteral("товар 1"));
  drainEvents();
  EXPECT_EQ(screen->_list(), Biz::findProducts(plain, QStringLiteral("товар 1")));
  search()->clear();
  drainEvents();
  expectRows(plain);
  // The rest of the order and the search keys come on idle.
  time->advance(std::chrono::seconds(5));
  EXPECT_EQ(screen->_list(), plain);
}

TEST_F(ProductsIdleTest, a_search_lays_out_its_matches_in_order_page_by_page) {
  seed(700);
  open();
  search()->setText(QStringLiteral("товар 1"));
  drainEvents();
  const std::vector<Rec> found = Biz::findProducts(Biz::products(false), QStringLiteral("товар 1"));
  // More than 120 matches means at least three pages, so paging is tested on a search as well.
  ASSERT_GT(found.size(), 120u);
  EXPECT_EQ(grid()->laidOut(), 60);
  for (int page = 0; page < 20 && grid()->laidOut() < int(found.size()); ++page) {
    expectRows(found);
    toEnd();
  }
  EXPECT_EQ(grid()->laidOut(), int(found.size()));
  expectRows(found);
  EXPECT_EQ(screen->_list(), found);
  // A narrower search starts again from the top of its own matches.
  search()->setText(QStringLiteral("товар 12"));
  drainEvents();
  const std::vector<Rec> narrower = Biz::findProducts(Biz::products(false), QStringLiteral("товар 12"));
  ASSERT_FALSE(narrower.empty());
  // The narrower search may have fewer matches than one page.
  EXPECT_EQ(grid()->laidOut(), std::min(60, int(narrower.size())));
  expectRows(narrower);
}

TEST_F(ProductsIdleTest, a_rename_or_a_new_product_before_the_order_is_done_takes_its_place_at_once) {
  seed(700);
  open();
  // The order is still partial: idle work waits on virtual time.
  const std::vector<Rec> before = Biz::products(false);
  // The copy keeps the record's identity, so the put replaces the product: 700 and two new ones
  // make 702, not 703.
  Json renamed = *before[500];
  renamed["name"] = "0 первый";
  ASSERT_TRUE(store().put(QStringLiteral("products"), renamed));
  product(Json{{"name", "00 второй"}, {"price", 1}});
  product(Json{{"name", "яяя"}, {"price", 1}});
  App::I().changed();
  settle();
  const std::vector<Rec> plain = Biz::products(false);
  ASSERT_EQ(plain.size(), 702u);
  // Digits come before letters, and after the shared "0" a blank sorts before another "0", so the
  // renamed product precedes "00 второй".
  EXPECT_EQ(textOf(member(*grid()->at(0), "name")), QStringLiteral("0 первый"));
  EXPECT_EQ(textOf(member(*grid()->at(1), "name")), QStringLiteral("00 второй"));
  expectRows(plain);
  EXPECT_EQ(screen->count(QStringLiteral("all")), 702);
  EXPECT_EQ(screen->_list(), plain);
}

struct WidthCase {
  int width;
  int columns;
};
class ProductsColumns : public ::testing::TestWithParam<WidthCase> {};
TEST_P(ProductsColumns, columns_follow_the_width) {
  EXPECT_EQ(ProductsGrid::columnsFor(GetParam().width), GetParam().columns);
}
// Both steps are tested on either side: 1320 is the first width with three columns and 860 the
// first with two.
INSTANTIATE_TEST_SUITE_P(Products, ProductsColumns,
                         ::testing::Values(WidthCase{1320, 3}, WidthCase{1319, 2}, WidthCase{860, 2},
                                           WidthCase{859, 1}));

}  // namespace
