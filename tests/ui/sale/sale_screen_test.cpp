// The sale screen against a real shop database: adding under the stock
// rule, searching and scanning, the product list, the held receipts, the
// line buttons, the keys and the focus that always returns to the search.

#include "core/sales/biz.h"
#include "core/sales/cart.h"
#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "core/base/util.h"
#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"
#include "tests/ui/ui_fixture.h"
#include "ui/sale/cart_panel.h"
#include "ui/kit/parts.h"
#include "ui/kit/layers.h"
#include "ui/sale/sale_catalogue.h"
#include "ui/sale/sale_dialogs.h"
#include "ui/sale/sale_screen.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Runs the sale screen on a real store while its dialogs are replaced by hooks that answer at once
// with values the test has chosen, counting the calls and recording the sounds. A test writes
// products to the store, opens the screen, calls its handlers or sends it keys, and then reads the
// current receipt, the toast, the panel and the focus. The receipts and the bonus engine are
// shared by the whole process, so the fixture resets them before and after a test. Products
// written while the screen is open reach its list through a change notification, which the fixture
// sends. Tables hold the stock, filter, price, minus, key and focus cases.
template <typename T>
QCoro::Task<T> answer(T value) {
  co_return value;
}
// A coroutine that is finished as soon as it runs; it stands for a line editor closed without a
// change.
QCoro::Task<void> nothing() { co_return; }

Json J(const char* text) { return parseJson(text).value(); }

class SaleScreenTest : public UiTest {
 protected:
  // Receipts and bonus pricing are global state, so they are reset here as well, in case an
  // earlier test left something. Signing in comes last and opens the store the products are
  // written to.
  void SetUp() override {
    UiTest::SetUp();
    I18n::setDictionary({});
    Carts::resetForTests();
    Cart::setBonusEngine({});
    signIn(J(R"({"role":"owner","merchant":{"id":42,"name":"Айгуль"},"shop":{"id":7,"currency_symbol":"₸"}})"));
  }
  // The order matters: the window goes first, so that no screen is left to read the store or the
  // receipts while they are taken down. The pointer is cleared because the window has been deleted
  // here already.
  void TearDown() override {
    delete window;
    window = nullptr;
    // Lets deletions that were put off to the event loop happen while the store is still open.
    drainEvents();
    Cart::setBonusEngine({});
    Carts::resetForTests();
    // Closing is a coroutine, and runTask() waits until it has finished before the base fixture is
    // taken down.
    if (auto s = App::I().store()) runTask(s->close());
    UiTest::TearDown();
  }
  // Can be called again inside a test to change the role or the shop. It has to come before
  // products are added and the screen is opened, as the later key tests do.
  void signIn(Json cfg) {
    configure(std::move(cfg));
    ASSERT_TRUE(App::I().store()) << App::I().storeError().toStdString();
  }

  // Dereferences without a check, so it is valid only after signIn() has succeeded.
  Store& store() { return *App::I().store(); }
  Rec put(Json map) { return store().put(QStringLiteral("products"), map); }
  // A stock figure in the record makes the stock rule apply to the product.
  Rec tracked(const char* name, double price, double stock) {
    return put(Json{{"name", name}, {"price", price}, {"stock", stock}});
  }
  // Leaves the stock field out altogether, which is not the same as a stock of 0: such a product
  // is never refused.
  Rec untracked(const char* name, double price) { return put(Json{{"name", name}, {"price", price}}); }
  // Gives back the new category's uuid, the value a product holds in categoryId.
  QString category(const char* name) {
    return records::uuidOf(*store().put(QStringLiteral("categories"), Json{{"name", name}}));
  }

  // The screen in a window, with every dialog answered by the test.
  SaleScreen* open() {
    screen = new SaleScreen;
    // Sounds are only recorded, so a test can check which were asked for and in what order.
    screen->dialogs.sound = [this](SaleSound s) { sounds.push_back(s); };
    // The hooks hold a pointer to the fixture. That works because TearDown deletes the window, and
    // the screen with it, while the fixture still exists.
    screen->dialogs.pickVariation = [this](QWidget*, Json, std::vector<Json>) {
      ++asked;
      // Notes what the search field held at the moment the dialog was asked for; the scan test
      // uses it to prove that the field was emptied first.
      fieldAtDialog = screen->searchField()->text();
      // The answer is read at the time of the call, so a test may change it between two calls on
      // one screen.
      return answer(variationAnswer);
    };
    screen->dialogs.askQty = [this](QWidget*, Json) {
      ++asked;
      fieldAtDialog = screen->searchField()->text();
      return answer(qtyAnswer);
    };
    screen->dialogs.pickClient = [this](QWidget*, std::optional<Json>) {
      ++clientCalls;
      return answer(clientAnswer);
    };
    screen->dialogs.pay = [this](QWidget*, Carts::CartPtr) {
      ++payCalls;
      return answer(payAnswer);
    };
    // Answers as a dismissed dialog does, so the receipt stays as it is and just the call is
    // counted.
    screen->dialogs.askDiscount = [this](QWidget*, Carts::CartPtr) {
      ++discountCalls;
      return answer(std::optional<sale_dialogs::DiscountAnswer>());
    };
    screen->dialogs.editLine = [this](QWidget*, Carts::CartPtr, QString) {
      ++editCalls;
      return nothing();
    };
    // Shown after the hooks are in place, so the screen cannot reach a real dialog.
    layers = show(screen);
    drainEvents();
    return screen;
  }
  // Goes through the app's change notification, the way store writes reach the screen, and not
  // through the screen's own redraw().
  void redraw() {
    App::I().changed(false);
    drainEvents();
  }

  // Gives the text of the first visible toast, or an empty string when there is none. Qt compares
  // a null string and "" as equal, so a table can write "" for "no toast".
  QString toastText() {
    // Only direct children of the layers are searched, so a widget of the same name deeper in the
    // screen is not taken for a toast.
    for (QWidget* t : layers->findChildren<QWidget*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly))
      if (t->isVisible())
        if (auto* l = t->findChild<Label*>()) return l->text();
    return {};
  }
  // Widgets of a redraw before stay until the event loop deletes them; only
  // what is on screen counts.
  template <typename W>
  std::vector<W*> shownOf(QWidget* root, const char* name) {
    std::vector<W*> out;
    for (W* w : root->findChildren<W*>(QString::fromLatin1(name)))
      if (w->isVisibleTo(root)) out.push_back(w);
    return out;
  }
  QString panelText(const char* name) {
    const auto found = shownOf<Label>(screen->cartPanel(), name);
    return found.empty() ? QStringLiteral("<none>") : found.front()->text();
  }
  // Keeps the order of the list, so the comparisons check the sorting as well as the contents.
  std::vector<QString> names(const std::vector<Rec>& list) {
    std::vector<QString> out;
    for (const Rec& r : list) out.push_back(textOf(member(*r, "name")));
    return out;
  }
  std::vector<QString> lineNames() {
    std::vector<QString> out;
    for (const CartLine& l : Carts::cur().lines) out.push_back(l.title());
    return out;
  }
  // Makes the line that a plain product has on a receipt. With the same product id and no
  // variation, its key matches the one the screen looks for when that product is added again.
  static CartLine lineOf(const Rec& p, double qty, bool fractional = false) {
    CartLine l;
    l.productId = records::uuidOf(*p);
    l.name = textOf(member(*p, "name"));
    l.price = util::toD(member(*p, "price"));
    l.qty = qty;
    l.fractional = fractional;
    return l;
  }
  // Checks the application's real focus widget, so it is true only while the window itself has the
  // focus.
  bool searchFocused() { return QApplication::focusWidget() == screen->searchField(); }

  SaleScreen* screen = nullptr;
  Layers* layers = nullptr;
  std::vector<SaleSound> sounds;
  int asked = 0, clientCalls = 0, payCalls = 0, discountCalls = 0, editCalls = 0;
  // Starts with a text no field would hold, so that "the dialog was never asked" cannot pass for
  // "the field was empty".
  QString fieldAtDialog = QStringLiteral("<not asked>");
  // Empty means the picker was closed without a choice; the same goes for the quantity and the
  // client below.
  std::optional<Json> variationAnswer;
  std::optional<double> qtyAnswer;
  std::optional<Json> clientAnswer;
  // Whether the payment was recorded; false leaves the receipt as it was.
  bool payAnswer = true;
};

// ---------- the stock rule ----------

struct AddCase {
  const char* name;
  std::optional<double> stock;  // none: not tracked
  // The quantity already on the receipt. The rule weighs this together with what is being added.
  double onCart;
  double add;
  bool sellOos;
  double after;  // 0: no line
  // An empty text means that no toast may appear.
  const char* toast;
  // The alert goes with a refusal; otherwise the click is expected, so exactly one of the two is
  // heard.
  bool alert;
};

class SaleAdd : public SaleScreenTest, public ::testing::WithParamInterface<AddCase> {};

// Puts the starting quantity on the receipt directly, past the rule, and then makes one addition
// through the screen. Quantity, toast and sound are checked together, because a sale beyond stock
// may be allowed and still need a warning.
TEST_P(SaleAdd, follows_the_stock_rule) {
  const AddCase& c = GetParam();
  if (c.sellOos) Prefs::set(QStringLiteral("sellOos"), true);
  Json map{{"name", "Молоко"}, {"price", 50}};
  if (c.stock) map["stock"] = *c.stock;
  const Rec p = put(map);
  open();
  if (c.onCart > 0) Carts::cur().lines.push_back(lineOf(p, c.onCart));
  // The null pointer stands for "no variation".
  screen->_add(*p, nullptr, c.add);
  if (c.after > 0) {
    ASSERT_EQ(Carts::cur().lines.size(), 1u);
    EXPECT_DOUBLE_EQ(Carts::cur().lines[0].qty, c.after);
  } else {
    EXPECT_TRUE(Carts::cur().lines.empty());
  }
  EXPECT_EQ(toastText(), QString::fromUtf8(c.toast));
  const bool alerted = std::find(sounds.begin(), sounds.end(), SaleSound::Alert) != sounds.end();
  EXPECT_EQ(alerted, c.alert);
  const bool clicked = std::find(sounds.begin(), sounds.end(), SaleSound::Click) != sounds.end();
  EXPECT_EQ(clicked, !c.alert);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaleAdd,
    ::testing::Values(AddCase{"untracked_is_never_refused", std::nullopt, 5, 1, false, 6, "", false},
                      AddCase{"within_stock", 3, 2, 1, false, 3, "", false},
                      AddCase{"beyond_stock_refused", 3, 3, 1, false, 3, "На складе только 3", true},
                      AddCase{"none_in_stock_refused", 0, 0, 1, false, 0, "«Молоко» — нет на складе", true},
                      AddCase{"below_a_ten_thousandth_counts_as_none", 0.00005, 0, 1, false, 0,
                              "«Молоко» — нет на складе", true},
                      AddCase{"beyond_stock_sold_with_sell_oos", 3, 3, 1, true, 4, "В наличии только 3", false},
                      AddCase{"none_in_stock_sold_with_sell_oos", 0, 0, 1, true, 1,
                              "Нет в наличии — продажа уйдёт в минус", false},
                      AddCase{"weighed_up_to_the_last_gram", 2.5, 2, 0.5, false, 2.5, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The line was given a price of 35 by hand while the product costs 40. Adding the product again
// raises the quantity to 2 and moves the line up, but must not bring the 40 back.
TEST_F(SaleScreenTest, adding_again_raises_the_line_to_the_top_with_its_edited_price) {
  const Rec a = untracked("Хлеб", 40);
  const Rec b = untracked("Чай", 300);
  open();
  CartLine edited = lineOf(a, 1);
  edited.price = 35;
  Carts::cur().lines = {lineOf(b, 1), edited};
  screen->_add(*a, nullptr, 1);
  ASSERT_EQ(lineNames(), (std::vector<QString>{"Хлеб", "Чай"}));
  EXPECT_DOUBLE_EQ(Carts::cur().lines[0].qty, 2);
  EXPECT_DOUBLE_EQ(Carts::cur().lines[0].price, 35);
}

TEST_F(SaleScreenTest, a_variation_gets_its_own_line_price_and_stock) {
  const Rec p = put(J(R"({"name":"Футболка","price":900,"unit":"шт","hasVariations":true,"variations":[
      {"id":"v1","opt1":"M","price":1000,"stock":1},{"id":"v2","opt1":"L","stock":5}]})"));
  open();
  // Kept in a local variable because _add() gets pointers into this list; a temporary would be
  // gone too early.
  const std::vector<Json> vars = Biz::variations(*p);
  screen->_add(*p, &vars[0], 1);
  screen->_add(*p, &vars[1], 1);
  screen->_add(*p, &vars[0], 1);  // only one M in stock
  ASSERT_EQ(Carts::cur().lines.size(), 2u);
  // L was added after M and is therefore on top. It has no price of its own and takes the
  // product's 900. The refused third addition did not lift M above it.
  const CartLine& l = Carts::cur().lines[0];
  EXPECT_EQ(l.title(), QStringLiteral("Футболка · L"));
  EXPECT_DOUBLE_EQ(l.price, 900);
  // The variation's id is part of the key, which is what keeps two sizes of one product on
  // separate lines.
  EXPECT_EQ(Carts::cur().lines[1].key(), records::uuidOf(*p) + QStringLiteral("|v1"));
  EXPECT_DOUBLE_EQ(Carts::cur().lines[1].price, 1000);
  EXPECT_EQ(toastText(), QStringLiteral("На складе только 1"));
}

// ---------- tapping, searching, scanning ----------

TEST_F(SaleScreenTest, a_weighed_product_asks_for_its_quantity) {
  const Rec p = put(Json{{"name", "Сыр"}, {"price", 2000}, {"unit", "кг"}});
  open();
  runTask(screen->_tapProduct(*p));
  EXPECT_TRUE(Carts::cur().lines.empty()) << "closed without a value";
  qtyAnswer = 0;
  runTask(screen->_tapProduct(*p));
  EXPECT_TRUE(Carts::cur().lines.empty()) << "zero adds nothing";
  qtyAnswer = 0.5;
  runTask(screen->_tapProduct(*p));
  ASSERT_EQ(Carts::cur().lines.size(), 1u);
  EXPECT_DOUBLE_EQ(Carts::cur().lines[0].qty, 0.5);
  EXPECT_TRUE(Carts::cur().lines[0].fractional);
  EXPECT_EQ(asked, 3);
}

// The scanned product is switched off, lies outside the chosen category and has its barcode stored
// with spaces around it, and is still found. The field must be empty by the time the variation is
// asked for; otherwise the next scan would be appended to the old code.
TEST_F(SaleScreenTest, a_scan_beats_the_filters_and_empties_the_field_before_any_dialog) {
  const QString drinks = category("Напитки");
  put(Json{{"name", "Сок"}, {"price", 100}, {"categoryId", drinks}});
  put(J(R"({"name":"Футболка","price":900,"barcode":" 4600001 ","active":false,"hasVariations":true,
            "variations":[{"id":"v1","opt1":"M"}]})"));
  open();
  screen->_setCategory(drinks);
  screen->searchField()->setText(QStringLiteral("4600001"));
  variationAnswer = J(R"({"id":"v1","opt1":"M"})");
  runTask(screen->_submitSearch(QStringLiteral("4600001")));
  EXPECT_EQ(fieldAtDialog, QString());
  EXPECT_EQ(screen->searchText(), QString());
  ASSERT_EQ(lineNames(), (std::vector<QString>{"Футболка · M"}));
  EXPECT_TRUE(searchFocused());
}

TEST_F(SaleScreenTest, a_scan_finds_a_barcode_given_since_the_last_redraw) {
  const Rec p = put(Json{{"name", "Кефир"}, {"price", 80}, {"barcode", "111"}});
  untracked("Чай", 300);
  open();
  Json changed = *p;
  changed["barcode"] = "222";
  // No redraw follows the write, so the screen is still showing the old record. The scan must find
  // 222 all the same, which means the lookup cannot rely on what was gathered at the last redraw.
  store().put(QStringLiteral("products"), changed);  // before the notification arrives
  screen->searchField()->setText(QStringLiteral("222"));
  runTask(screen->_submitSearch(QStringLiteral("222")));
  EXPECT_EQ(lineNames(), (std::vector<QString>{"Кефир"}));
}

// "Молоко" matches two products, so Enter adds nothing and leaves the search for the cashier to
// choose from the grid. "Кефир" matches one, which is added; the search is then cleared and the
// grid shows all three again.
TEST_F(SaleScreenTest, enter_adds_the_only_match_and_leaves_several_in_the_grid) {
  untracked("Кефир", 80);
  untracked("Молоко 1л", 90);
  untracked("Молоко 2л", 170);
  open();
  screen->searchField()->setText(QStringLiteral("Молоко"));
  runTask(screen->_submitSearch(screen->searchField()->text()));
  EXPECT_TRUE(Carts::cur().lines.empty());
  EXPECT_EQ(screen->searchText(), QStringLiteral("Молоко"));
  EXPECT_EQ(screen->grid()->products()->rowCount(), 2);

  screen->searchField()->setText(QStringLiteral("Кефир"));
  runTask(screen->_submitSearch(screen->searchField()->text()));
  EXPECT_EQ(lineNames(), (std::vector<QString>{"Кефир"}));
  EXPECT_EQ(screen->searchField()->text(), QString());
  EXPECT_EQ(screen->grid()->products()->rowCount(), 3);
}

// The code is trimmed before it is shown in the message. The text stays in the field but is
// selected, so the next scan replaces it and is not added to its end.
TEST_F(SaleScreenTest, an_unknown_code_says_so_and_selects_the_text_for_the_next_scan) {
  untracked("Кефир", 80);
  open();
  screen->searchField()->setText(QStringLiteral("999888"));
  runTask(screen->_submitSearch(QStringLiteral(" 999888 ")));
  EXPECT_EQ(toastText(), QStringLiteral("Товар «999888» не найден"));
  EXPECT_EQ(screen->searchField()->selectedText(), QStringLiteral("999888"));
  EXPECT_TRUE(searchFocused());
  EXPECT_TRUE(Carts::cur().lines.empty());
}

// Spaces alone count as nothing entered: no product is added and no "not found" toast appears,
// although a product exists that a blank search would match.
TEST_F(SaleScreenTest, blank_enter_does_nothing) {
  untracked("Кефир", 80);
  open();
  runTask(screen->_submitSearch(QStringLiteral("   ")));
  EXPECT_TRUE(Carts::cur().lines.empty());
  EXPECT_EQ(toastText(), QString());
}

TEST_F(SaleScreenTest, enter_in_the_search_field_serves_a_scanner) {
  put(Json{{"name", "Кефир"}, {"price", 80}, {"barcode", "4870001"}});
  open();
  // The keys are sent to the screen and not to the field, yet the code must end up in the search,
  // as a scanner types wherever the focus happens to be.
  for (QChar ch : QStringLiteral("4870001")) pressKey(screen, Qt::Key_0 + ch.digitValue(), Qt::NoModifier, QString(ch));
  EXPECT_EQ(screen->searchText(), QStringLiteral("4870001"));
  pressKey(screen, Qt::Key_Return);
  // Enter starts the lookup as a coroutine; the pump lets it finish before the receipt is read.
  drainEvents();
  EXPECT_EQ(lineNames(), (std::vector<QString>{"Кефир"}));
  EXPECT_EQ(screen->searchField()->text(), QString());
}

// ---------- the product list ----------

struct FilterCase {
  const char* name;
  const char* search;
  std::optional<const char*> category;  // "drinks", "" (none) or absent
  bool sellOos;
  // The expected names in the order of the list, which is alphabetical.
  std::vector<QString> shown;
};

class SaleFilter : public SaleScreenTest, public ::testing::WithParamInterface<FilterCase> {};

// One set of products serves all the cases. The switched-off sugar is in no expected list, with or
// without sellOos.
TEST_P(SaleFilter, lists_what_the_cashier_may_pick) {
  const FilterCase& c = GetParam();
  if (c.sellOos) Prefs::set(QStringLiteral("sellOos"), true);
  const QString drinks = category("Напитки");
  put(Json{{"name", "Вода"}, {"price", 50}, {"stock", 0}, {"categoryId", drinks}});
  put(Json{{"name", "Сок"}, {"price", 100}, {"stock", 4}, {"categoryId", drinks}});
  put(Json{{"name", "Хлеб"}, {"price", 40}});
  put(Json{{"name", "Соль"}, {"price", 20}, {"categoryId", ""}});
  // A product with variations counts as out of stock when none of them has any, so the shirt is
  // hidden while browsing.
  put(J(R"({"name":"Футболка","price":900,"hasVariations":true,"variations":[{"id":"v1","stock":0},{"id":"v2","stock":0}]})"));
  put(Json{{"name", "Сахар"}, {"price", 70}, {"active", false}});
  open();
  // Choosing "no category" passes a null string, which is different from not calling this at all:
  // without the call the list is not limited by category.
  if (c.category) screen->_setCategory(QString::fromUtf8(*c.category).isEmpty() ? QString() : drinks);
  screen->searchField()->setText(QString::fromUtf8(c.search));
  EXPECT_EQ(names(screen->_filtered()), c.shown);
}

// Out-of-stock goods are hidden only while browsing: "вода" finds the water although its stock is
// 0, and in either letter case. A search of spaces counts as browsing. An empty categoryId, as the
// salt has, is treated like a missing one.
INSTANTIATE_TEST_SUITE_P(
    Table, SaleFilter,
    ::testing::Values(FilterCase{"out_of_stock_hidden_while_browsing", "", std::nullopt, false, {"Сок", "Соль", "Хлеб"}},
                      FilterCase{"out_of_stock_listed_once_searched", "вода", std::nullopt, false, {"Вода"}},
                      FilterCase{"out_of_stock_listed_when_sold_beyond_stock", "", std::nullopt, true,
                                 {"Вода", "Сок", "Соль", "Футболка", "Хлеб"}},
                      FilterCase{"a_category_keeps_its_own", "", "drinks", true, {"Вода", "Сок"}},
                      FilterCase{"without_category_keeps_the_uncategorised", "", "", true,
                                 {"Соль", "Футболка", "Хлеб"}},
                      FilterCase{"a_blank_search_browses", "   ", std::nullopt, false, {"Сок", "Соль", "Хлеб"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Selling the last loaf takes it off the list, but a scan still recognises it and says that it is
// out of stock, not unknown. Raising the stock brings it back under its new name.
TEST_F(SaleScreenTest, a_stock_change_reaches_the_list_and_the_scanner) {
  const Rec bread = put(Json{{"name", "Хлеб"}, {"price", 40}, {"stock", 1}, {"barcode", "55"}});
  untracked("Чай", 300);
  open();
  ASSERT_EQ(names(screen->_filtered()), (std::vector<QString>{"Хлеб", "Чай"}));
  Json sold = *bread;
  sold["stock"] = 0;
  store().put(QStringLiteral("products"), sold);
  // The list is rebuilt on the notification, so _filtered() is compared only after it has been
  // sent and handled.
  redraw();
  EXPECT_EQ(names(screen->_filtered()), (std::vector<QString>{"Чай"}));
  screen->searchField()->setText(QStringLiteral("55"));
  runTask(screen->_submitSearch(QStringLiteral("55")));
  EXPECT_TRUE(Carts::cur().lines.empty());
  EXPECT_EQ(toastText(), QStringLiteral("«Хлеб» — нет на складе"));

  Json renamed = sold;
  renamed["name"] = "Батон";
  renamed["stock"] = 3;
  store().put(QStringLiteral("products"), renamed);
  redraw();
  EXPECT_EQ(names(screen->_filtered()), (std::vector<QString>{"Батон", "Чай"}));
}

// The row of chips appears with the first category. The chip for goods without a category is there
// only as long as such a product exists, so it goes once the bread has been given one.
TEST_F(SaleScreenTest, chips_follow_the_categories) {
  untracked("Хлеб", 40);
  open();
  EXPECT_FALSE(screen->findChild<Chip*>(QStringLiteral("categoryChip"))) << "no categories, no chips";

  const QString drinks = category("Напитки");
  redraw();
  std::vector<QString> chips;
  for (Chip* c : shownOf<Chip>(screen, "categoryChip")) chips.push_back(c->accessibleName());
  EXPECT_EQ(chips, (std::vector<QString>{"Все", "Напитки", "Без категории"}));

  // The bread is the only product in the store, so the first record is the one to change.
  Json bread = *Biz::products().front();
  bread["categoryId"] = drinks.toStdString();
  store().put(QStringLiteral("products"), bread);
  redraw();
  chips.clear();
  for (Chip* c : shownOf<Chip>(screen, "categoryChip")) chips.push_back(c->accessibleName());
  EXPECT_EQ(chips, (std::vector<QString>{"Все", "Напитки"})) << "every product has a category";
}

TEST_F(SaleScreenTest, empty_notices_tell_no_products_from_no_matches) {
  open();
  // Joins the texts of the notice with a bar, so title and hint are compared in one go; "<grid>"
  // means that no notice is on screen.
  auto title = [&] {
    const auto shown = shownOf<QWidget>(screen, "catalogueEmpty");
    if (shown.empty()) return QStringLiteral("<grid>");
    QWidget* e = shown.front();
    QStringList texts;
    for (Label* l : e->findChildren<Label*>()) texts << l->text();
    return texts.join(u'|');
  };
  EXPECT_EQ(title(), QStringLiteral("Пока нет товаров|Добавьте товары в разделе «Товары» или в приложении Tarvell"));
  untracked("Хлеб", 40);
  redraw();
  EXPECT_EQ(title(), QStringLiteral("<grid>"));
  // No pump follows here: the list reacts to the new text at once.
  screen->searchField()->setText(QStringLiteral("zzzz"));
  EXPECT_EQ(title(), QStringLiteral("Ничего не найдено"));
}

struct PriceCase {
  const char* name;
  const char* product;
  double shown;
  // Whether the price is introduced by "от", which is expected when the variations differ in
  // price.
  bool from;
};

class SaleTilePrice : public SaleScreenTest, public ::testing::WithParamInterface<PriceCase> {};

// The expected amount is formatted by the app itself, so just the choice of price and the word
// before it are tested.
TEST_P(SaleTilePrice, shows_one_price_or_the_lowest_from) {
  const Json p = J(GetParam().product);
  const QString money = App::I().m(GetParam().shown);
  EXPECT_EQ(sale_catalogue::priceText(p), GetParam().from ? QStringLiteral("от ") + money : money);
}

// Two variations at 100 show a plain 100 and the product's own 5 is ignored. 120 and 80 show "from
// 80". A variation priced 0 takes the product's 60, which is then the lowest. With variations
// switched off, their prices do not count.
INSTANTIATE_TEST_SUITE_P(
    Table, SaleTilePrice,
    ::testing::Values(PriceCase{"plain", R"({"price":150})", 150, false},
                      PriceCase{"variations_alike", R"({"price":5,"hasVariations":true,"variations":[{"price":100},{"price":100}]})", 100, false},
                      PriceCase{"variations_differ", R"({"price":5,"hasVariations":true,"variations":[{"price":120},{"price":80}]})", 80, true},
                      PriceCase{"unpriced_variation_takes_the_product_price", R"({"price":60,"hasVariations":true,"variations":[{"price":0},{"price":90}]})", 60, true},
                      PriceCase{"variations_switched_off", R"({"price":70,"hasVariations":false,"variations":[{"price":10}]})", 70, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct PriceOrderCase {
  const char* lang;
  bool numberFirst;  // Hindi says "25 से शुरू", the others "from 25"
};

class SaleTilePriceOrder : public SaleScreenTest, public ::testing::WithParamInterface<PriceOrderCase> {};

// Some languages put the number before the words, so the price text has to be translated as a
// whole and cannot be glued together from a prefix and an amount.
TEST_P(SaleTilePriceOrder, keeps_the_word_order_of_the_language) {
  const Json p = J(R"({"price":5,"hasVariations":true,"variations":[{"price":120},{"price":80}]})");
  const QString money = App::I().m(80);
  useLanguage(QString::fromLatin1(GetParam().lang));
  const QString shown = sale_catalogue::priceText(p);
  // The language goes back before the first check, because a failed ASSERT leaves the test at once
  // and would leave the foreign language to the tests after it.
  useRussian();
  // Makes sure there is more than the amount. A bare amount both starts and ends with itself and
  // would say nothing about the order.
  ASSERT_GT(shown.size(), money.size() + 1) << shown.toStdString();
  EXPECT_EQ(shown.startsWith(money), GetParam().numberFirst) << shown.toStdString();
  EXPECT_EQ(shown.endsWith(money), !GetParam().numberFirst) << shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Langs, SaleTilePriceOrder,
                         ::testing::Values(PriceOrderCase{"ru", false}, PriceOrderCase{"en", false},
                                           PriceOrderCase{"hi", true}, PriceOrderCase{"th", false}),
                         [](const auto& info) { return std::string(info.param.lang); });

// "Out of stock" is shown even when the shop hides its stock figures; the preference governs only
// the numbers. A product without a stock field has no badge. Selling beyond stock takes the
// dimming away, as the tile can then be sold.
TEST_F(SaleScreenTest, stock_badges_and_dimming) {
  Prefs::set(QStringLiteral("showStock"), false);
  const Json out = J(R"({"name":"a","stock":0})");
  const Json some = J(R"({"name":"b","stock":2.5,"unit":"кг"})");
  EXPECT_EQ(sale_catalogue::stockBadge(out)->text, QStringLiteral("Нет на складе"));
  EXPECT_FALSE(sale_catalogue::stockBadge(some)) << "stock figures hidden by the shop";
  EXPECT_FALSE(sale_catalogue::stockBadge(J(R"({"name":"c"})")));
  Prefs::set(QStringLiteral("showStock"), true);
  EXPECT_EQ(sale_catalogue::stockBadge(some)->text, QStringLiteral("2.5 кг"));
  EXPECT_TRUE(sale_catalogue::dimmed(out));
  Prefs::set(QStringLiteral("sellOos"), true);
  EXPECT_FALSE(sale_catalogue::dimmed(out));
}

TEST_F(SaleScreenTest, tapping_a_tile_adds_its_product) {
  untracked("Хлеб", 40);
  open();
  ProductGrid* grid = screen->grid();
  // The rectangle is in the viewport's coordinates, so the tap goes to the viewport and not to the
  // grid around it.
  const QRect r = grid->visualRect(grid->products()->index(0));
  ASSERT_TRUE(r.isValid());
  tap(grid->viewport(), QPointF(r.center()));
  drainEvents();
  EXPECT_EQ(lineNames(), (std::vector<QString>{"Хлеб"}));
  EXPECT_TRUE(searchFocused());
}

// ---------- held receipts ----------

TEST_F(SaleScreenTest, paying_the_only_receipt_keeps_it_empty_with_its_name) {
  const Rec p = untracked("Хлеб", 40);
  open();
  Carts::cur().lines.push_back(lineOf(p, 2));
  Carts::cur().client = J(R"({"name":"Дана"})");
  runTask(screen->_pay());
  EXPECT_EQ(payCalls, 1);
  ASSERT_EQ(Carts::list().size(), 1u);
  EXPECT_EQ(Carts::cur().name, QStringLiteral("1"));
  EXPECT_TRUE(Carts::cur().lines.empty());
  EXPECT_FALSE(Carts::cur().client);
}

TEST_F(SaleScreenTest, paying_one_of_three_drops_it_and_the_one_before_becomes_current) {
  const Rec p = untracked("Хлеб", 40);
  open();
  Carts::startNew();
  Carts::startNew();
  // Makes the middle one of the receipts 1, 2 and 3 current. When it has been paid the names 1 and
  // 3 remain, unchanged, and index 0 is current.
  Carts::setIndex(1);
  Carts::cur().lines.push_back(lineOf(p, 1));
  runTask(screen->_pay());
  ASSERT_EQ(Carts::list().size(), 2u);
  EXPECT_EQ(Carts::list()[0]->name, QStringLiteral("1"));
  EXPECT_EQ(Carts::list()[1]->name, QStringLiteral("3"));
  EXPECT_EQ(Carts::index(), 0);
}

// The receipt may be cleared only after the payment was recorded. The second half empties it by
// hand: paying then stops before the dialog, so the count stays at 1.
TEST_F(SaleScreenTest, a_payment_not_recorded_leaves_the_receipt) {
  const Rec p = untracked("Хлеб", 40);
  payAnswer = false;
  open();
  Carts::cur().lines.push_back(lineOf(p, 1));
  runTask(screen->_pay());
  EXPECT_EQ(Carts::cur().lines.size(), 1u);
  Carts::cur().lines.clear();
  runTask(screen->_pay());
  EXPECT_EQ(payCalls, 1) << "an empty receipt is not paid";
}

// The number after the dot counts lines, not units: 3 loaves and 1 tea make 2. An empty receipt
// shows no number.
TEST_F(SaleScreenTest, held_chips_name_each_receipt_and_count_its_lines) {
  const Rec a = untracked("Хлеб", 40);
  const Rec b = untracked("Чай", 300);
  open();
  Carts::cur().lines = {lineOf(a, 3), lineOf(b, 1)};
  screen->_newCart();
  std::vector<QString> chips;
  for (Chip* c : shownOf<Chip>(screen->cartPanel(), "heldChip")) chips.push_back(c->accessibleName());
  EXPECT_EQ(chips, (std::vector<QString>{"Чек 1 · 2", "Чек 2"}));
  EXPECT_EQ(Carts::index(), 1);
  screen->_selectCart(0);
  EXPECT_EQ(Carts::cur().name, QStringLiteral("1"));
  EXPECT_TRUE(searchFocused());
}

// The clear button is missing only when there is nothing to clear or drop, that is with a single
// empty receipt. A second receipt brings it back, as an empty one can be removed.
TEST_F(SaleScreenTest, a_new_receipt_starts_even_from_an_empty_one) {
  open();
  EXPECT_TRUE(shownOf<QWidget>(screen->cartPanel(), "clearCart").empty()) << "one empty receipt";
  screen->_newCart();
  ASSERT_EQ(Carts::list().size(), 2u);
  EXPECT_EQ(Carts::cur().name, QStringLiteral("2"));
  EXPECT_EQ(shownOf<QWidget>(screen->cartPanel(), "clearCart").size(), 1u);
}

TEST_F(SaleScreenTest, clearing_asks_only_when_the_receipt_has_lines) {
  const Rec p = untracked("Хлеб", 40);
  open();
  Carts::startNew();  // "2", empty and current
  runTask(screen->_clearCart());
  ASSERT_EQ(Carts::list().size(), 1u) << "an empty receipt goes without a question";

  Carts::cur().lines.push_back(lineOf(p, 1));
  // The task is held and not awaited here, because it waits for a button that the test has yet to
  // press. After the click runTask() sees it through to the end.
  auto clear = screen->_clearCart();
  drainEvents();
  Button* cancel = layers->findChild<Button*>(QStringLiteral("confirmCancel"));
  ASSERT_TRUE(cancel);
  cancel->click();
  runTask(std::move(clear));
  // Cancelling must leave the line where it is, so the same receipt can serve for the confirmed
  // run below.
  EXPECT_EQ(Carts::cur().lines.size(), 1u);

  auto again = screen->_clearCart();
  drainEvents();
  Button* yes = layers->findChild<Button*>(QStringLiteral("confirmYes"));
  ASSERT_TRUE(yes);
  EXPECT_EQ(yes->text(), QStringLiteral("Очистить"));
  yes->click();
  runTask(std::move(again));
  // Clearing the only receipt empties it and keeps it, under the same name, as paying does.
  ASSERT_EQ(Carts::list().size(), 1u);
  EXPECT_TRUE(Carts::cur().lines.empty());
  EXPECT_EQ(Carts::cur().name, QStringLiteral("1"));
  EXPECT_TRUE(searchFocused());
}

// ---------- line buttons ----------

struct MinusCase {
  const char* name;
  double qty;
  bool fractional;
  std::vector<double> steps;  // quantity after each press; 0: gone
};

class SaleMinus : public SaleScreenTest, public ::testing::WithParamInterface<MinusCase> {};

// A press takes 1 off while more than that is left, and otherwise removes the line, so the
// quantity never becomes negative.
TEST_P(SaleMinus, takes_one_or_the_whole_small_weight) {
  const Rec p = untracked("Сыр", 2000);
  open();
  Carts::cur().lines.push_back(lineOf(p, GetParam().qty, GetParam().fractional));
  // Copied before the presses, since the line it comes from may be gone after one of them.
  const QString key = Carts::cur().lines[0].key();
  for (double after : GetParam().steps) {
    screen->_minus(key);
    if (after == 0) {
      EXPECT_TRUE(Carts::cur().lines.empty());
    } else {
      ASSERT_EQ(Carts::cur().lines.size(), 1u);
      EXPECT_DOUBLE_EQ(Carts::cur().lines[0].qty, after);
    }
  }
  EXPECT_TRUE(sounds.empty()) << "no sound for taking away";
}

// 2.5 kilos go to 1.5, then 0.5, and the third press removes the rest. For 0.3 the first press is
// enough, and a line of half a piece behaves the same although it is not marked as weighed.
INSTANTIATE_TEST_SUITE_P(Table, SaleMinus,
                         ::testing::Values(MinusCase{"one_unit_goes", 1, false, {0}},
                                           MinusCase{"units_one_by_one", 3, false, {2, 1, 0}},
                                           MinusCase{"kilos_then_the_rest", 2.5, true, {1.5, 0.5, 0}},
                                           MinusCase{"a_small_weight_goes_at_once", 0.3, true, {0}},
                                           MinusCase{"a_fraction_of_a_piece_line", 0.5, false, {0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both loaves in stock are already on the receipt, so a third is refused. A refusal must not move
// the line to the top either, as that would look like a successful addition.
TEST_F(SaleScreenTest, plus_is_refused_beyond_stock_and_the_line_stays_in_place) {
  const Rec a = tracked("Хлеб", 40, 2);
  const Rec b = untracked("Чай", 300);
  open();
  Carts::cur().lines = {lineOf(b, 1), lineOf(a, 2)};
  screen->_plus(Carts::cur().lines[1].key());
  EXPECT_EQ(lineNames(), (std::vector<QString>{"Чай", "Хлеб"}));
  EXPECT_DOUBLE_EQ(Carts::cur().lines[1].qty, 2);
  EXPECT_EQ(toastText(), QStringLiteral("На складе только 2"));
  EXPECT_EQ(sounds, std::vector<SaleSound>{SaleSound::Alert});
}

// A successful plus acts like adding the product again: the line goes to the top, and the others
// keep their order below it.
TEST_F(SaleScreenTest, plus_in_the_middle_moves_the_line_to_the_top) {
  const Rec a = untracked("Хлеб", 40);
  const Rec b = untracked("Чай", 300);
  const Rec c = untracked("Соль", 20);
  open();
  Carts::cur().lines = {lineOf(a, 1), lineOf(b, 1), lineOf(c, 1)};
  screen->_plus(Carts::cur().lines[1].key());
  EXPECT_EQ(lineNames(), (std::vector<QString>{"Чай", "Хлеб", "Соль"}));
  EXPECT_DOUBLE_EQ(Carts::cur().lines[0].qty, 2);
  EXPECT_TRUE(searchFocused());
}

// The receipt already holds the whole stock of 1, but with the product deleted there is no stock
// left to compare with, so the quantity simply goes up to 2.
TEST_F(SaleScreenTest, plus_on_a_removed_product_just_counts_up) {
  const Rec a = tracked("Хлеб", 40, 1);
  open();
  Carts::cur().lines = {lineOf(a, 1)};
  ASSERT_TRUE(store().remove(QStringLiteral("products"), records::uuidOf(*a)));
  screen->_plus(Carts::cur().lines[0].key());
  EXPECT_DOUBLE_EQ(Carts::cur().lines[0].qty, 2);
}

// The line belongs to v1, which the changed product no longer has. Adding the product without a
// variation would make a second line under another key, so the plus is refused and the cashier is
// told.
TEST_F(SaleScreenTest, plus_on_a_variation_that_is_gone_keeps_the_line_and_says_the_product_changed) {
  const Rec p = put(J(R"({"name":"Футболка","price":900,"hasVariations":true,"variations":[{"id":"v1","opt1":"M"}]})"));
  open();
  screen->_add(*p, &Biz::variations(*p)[0], 1);
  Json changed = *p;
  changed["variations"] = J(R"([{"id":"v9","opt1":"XL"}])");
  store().put(QStringLiteral("products"), changed);
  sounds.clear();
  screen->_plus(Carts::cur().lines[0].key());
  ASSERT_EQ(Carts::cur().lines.size(), 1u) << "no second line without a variation";
  EXPECT_DOUBLE_EQ(Carts::cur().lines[0].qty, 1);
  EXPECT_EQ(toastText(), QStringLiteral("Товар изменился"));
  EXPECT_TRUE(searchFocused());
}

// ---------- keys ----------

struct KeyCase {
  const char* name;
  int key;
  bool lines;
  const char* cfg;  // "owner", "noPerm" or "noPref"
  // What _keys() returns: true means the screen has dealt with the key and it goes no further.
  bool consumed;
  int client, discount, pay;
  // Has a default so that the rows for ordinary presses can leave it out.
  bool autoRepeat = false;
};

class SaleKeys : public SaleScreenTest, public ::testing::WithParamInterface<KeyCase> {};

// Hands the event to the handler directly, so that its return value can be checked together with
// the dialogs it opened.
TEST_P(SaleKeys, act_and_consume) {
  const KeyCase& c = GetParam();
  // Signing in again happens before the product is written and the screen opened, so both belong
  // to the new session.
  if (QLatin1String(c.cfg) == QLatin1String("noPerm"))
    signIn(J(R"({"role":"staff","merchant":{"id":42},"employee_uuid":"e1","employee_perms":{"canGiveDiscount":false},
                 "shop":{"id":7,"currency_symbol":"₸"}})"));
  if (QLatin1String(c.cfg) == QLatin1String("noPref"))
    signIn(J(R"({"role":"owner","merchant":{"id":42},"shop":{"id":7,"app_prefs":{"discount":false}}})"));
  const Rec p = untracked("Хлеб", 40);
  open();
  if (c.lines) Carts::cur().lines.push_back(lineOf(p, 1));
  QKeyEvent e(QEvent::KeyPress, c.key, Qt::NoModifier, QString(), c.autoRepeat);
  EXPECT_EQ(screen->_keys(&e), c.consumed);
  // The action runs as a coroutine; pumping gives it the chance to reach its hook before the calls
  // are counted.
  drainEvents();
  EXPECT_EQ(clientCalls, c.client);
  EXPECT_EQ(discountCalls, c.discount);
  EXPECT_EQ(payCalls, c.pay);
}

// A key the screen knows is consumed even when its action is not possible, as with F4 without the
// permission or F12 on an empty receipt. A held key is different: its repeats are neither acted on
// nor consumed, so keeping F12 down does not pay again and again.
INSTANTIATE_TEST_SUITE_P(
    Table, SaleKeys,
    ::testing::Values(KeyCase{"f3_picks_a_buyer_even_on_an_empty_receipt", Qt::Key_F3, false, "owner", true, 1, 0, 0},
                      KeyCase{"f4_opens_the_discount", Qt::Key_F4, true, "owner", true, 0, 1, 0},
                      KeyCase{"f4_on_an_empty_receipt", Qt::Key_F4, false, "owner", true, 0, 0, 0},
                      KeyCase{"f4_without_the_permission", Qt::Key_F4, true, "noPerm", true, 0, 0, 0},
                      KeyCase{"f4_with_discounts_off_in_the_shop", Qt::Key_F4, true, "noPref", true, 0, 0, 0},
                      KeyCase{"f12_pays", Qt::Key_F12, true, "owner", true, 0, 0, 1},
                      KeyCase{"f2_pays", Qt::Key_F2, true, "owner", true, 0, 0, 1},
                      KeyCase{"f12_on_an_empty_receipt", Qt::Key_F12, false, "owner", true, 0, 0, 0},
                      KeyCase{"auto_repeat_is_ignored", Qt::Key_F12, true, "owner", false, 0, 0, 0, true},
                      KeyCase{"other_keys_pass", Qt::Key_F5, true, "owner", false, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With an empty search Esc is passed on, so others can use it. Once there is text the same key
// clears the field and the filter together and is consumed.
TEST_F(SaleScreenTest, esc_empties_the_search_and_is_consumed_only_then) {
  open();
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_FALSE(screen->_keys(&esc));
  screen->searchField()->setText(QStringLiteral("мол"));
  EXPECT_TRUE(screen->_keys(&esc));
  EXPECT_EQ(screen->searchField()->text(), QString());
  EXPECT_EQ(screen->searchText(), QString());
}

TEST_F(SaleScreenTest, keys_stand_aside_while_a_dialog_covers_the_screen) {
  const Rec p = untracked("Хлеб", 40);
  open();
  Carts::cur().lines.push_back(lineOf(p, 1));
  auto* cover = new QWidget;
  // A plain widget on the layers is enough to cover the screen; it need not be a dialog. When it
  // is removed, the same event works again.
  layers->push(cover);
  drainEvents();
  QKeyEvent f12(QEvent::KeyPress, Qt::Key_F12, Qt::NoModifier);
  EXPECT_FALSE(screen->_keys(&f12));
  EXPECT_EQ(payCalls, 0);
  layers->pop(cover);
  drainEvents();
  EXPECT_TRUE(screen->_keys(&f12));
  drainEvents();
  EXPECT_EQ(payCalls, 1);
}

// ---------- the panel ----------

TEST_F(SaleScreenTest, the_buyer_box_follows_the_picker) {
  open();
  EXPECT_EQ(panelText("buyerText"), QStringLiteral("Покупатель без карточки"));
  clientAnswer = J(R"({"uuid":"c1","name":"Дана","phone":"+77011112233"})");
  runTask(screen->_client());
  EXPECT_EQ(panelText("buyerText"), QStringLiteral("Дана  +77011112233"));
  clientAnswer.reset();
  runTask(screen->_client());
  EXPECT_EQ(panelText("buyerText"), QStringLiteral("Дана  +77011112233")) << "closed without a choice";
  clientAnswer = Json::object();
  runTask(screen->_client());
  EXPECT_EQ(panelText("buyerText"), QStringLiteral("Покупатель без карточки"));
  EXPECT_TRUE(searchFocused());
}

// Two loaves make 200, and 10 percent of that is 20. The code then takes the place of the percent
// and is not added to it: the total is 200 − 15 = 185, not 165.
TEST_F(SaleScreenTest, the_discount_row_names_what_was_given) {
  const Rec p = untracked("Хлеб", 100);
  open();
  Carts::cur().lines.push_back(lineOf(p, 2));
  screen->redraw();
  EXPECT_EQ(panelText("discountText"), QStringLiteral("Скидка или промокод"));
  EXPECT_EQ(panelText("discountAmount"), QStringLiteral("<none>"));
  Carts::cur().setPercent(10);
  screen->redraw();
  EXPECT_EQ(panelText("discountText"), QStringLiteral("Скидка 10%"));
  EXPECT_EQ(panelText("discountAmount"), QStringLiteral("−") + App::I().m(20));
  Carts::cur().promo = J(R"({"code":"ZIMA","kind":"amount","value":15})");
  screen->redraw();
  EXPECT_EQ(panelText("discountText"), QStringLiteral("Промокод ZIMA"));
  EXPECT_EQ(panelText("total"), App::I().m(185));
}

TEST_F(SaleScreenTest, one_bonus_pricing_serves_a_whole_redraw) {
  const Rec p = untracked("Хлеб", 100);
  int pricings = 0;
  // Counts how often the bonuses are worked out and returns a fixed result: one bonus of 10 in
  // money and one gift without an amount.
  Cart::setBonusEngine([&pricings](const Cart&) {
    ++pricings;
    BonusResult r;
    r.discount = 10;
    r.applied.push_back(AppliedBonus{10, QString(), true, QStringLiteral("Утро")});
    r.applied.push_back(AppliedBonus{0, QStringLiteral("Чай × 1"), true, QStringLiteral("Подарок")});
    return r;
  });
  open();
  Carts::cur().lines.push_back(lineOf(p, 1));
  // Opening the screen has priced the receipt already, so the count starts again just before the
  // one rebuild that is measured.
  pricings = 0;
  screen->cartPanel()->_cartPanel();
  EXPECT_EQ(pricings, 1);
  drainEvents();
  std::vector<QString> amounts;
  for (Label* l : shownOf<Label>(screen->cartPanel(), "bonusAmount")) amounts.push_back(l->text());
  // The gift shows a word where the other bonus shows its money. The total drops by the 10 alone,
  // from 100 to 90.
  EXPECT_EQ(amounts, (std::vector<QString>{QStringLiteral("−") + util::money(10, App::I().currency()), "подарок"}));
  EXPECT_EQ(panelText("total"), App::I().m(90));
  EXPECT_EQ(panelText("discountText"), QStringLiteral("Скидка или промокод")) << "bonuses have their own rows";
}

// The preference is read when the panel is drawn, so the change shows only after a redraw.
TEST_F(SaleScreenTest, the_hotkeys_hint_follows_its_preference) {
  open();
  EXPECT_NE(panelText("hotkeysHint"), QStringLiteral("<none>"));
  Prefs::set(QStringLiteral("hotkeysHint"), false);
  screen->redraw();
  drainEvents();
  EXPECT_EQ(panelText("hotkeysHint"), QStringLiteral("<none>"));
}

TEST_F(SaleScreenTest, receipts_outlive_the_screen_but_search_and_filter_start_anew) {
  const Rec p = untracked("Хлеб", 40);
  const QString drinks = category("Напитки");
  open();
  screen->_add(*p, nullptr, 1);
  screen->_setCategory(drinks);
  screen->searchField()->setText(QStringLiteral("х"));
  // Deletes the first screen for good, and open() then builds a new one. The receipt survives
  // because it is kept outside the screen, while the search text and the category belong to the
  // screen and start empty.
  delete window;
  window = nullptr;
  drainEvents();
  open();
  EXPECT_EQ(lineNames(), (std::vector<QString>{"Хлеб"}));
  EXPECT_EQ(screen->searchText(), QString());
  EXPECT_FALSE(screen->category());
}

// ---------- focus ----------

struct FocusCase {
  const char* name;
  // The action under test, given the open screen and the product that is on its receipt.
  std::function<void(SaleScreen*, const Rec&)> act;
};

class SaleFocus : public SaleScreenTest, public ::testing::WithParamInterface<FocusCase> {};

// The focus is moved away first, and the check before the action proves it; otherwise a case would
// pass merely because the focus had never left the field.
TEST_P(SaleFocus, returns_to_the_search_field) {
  const Rec p = untracked("Хлеб", 40);
  open();
  // A quantity of 2 means that the line is still there after the minus case.
  Carts::cur().lines.push_back(lineOf(p, 2));
  screen->redraw();
  // The panel may not accept the focus by itself, so it is allowed to here, just to have somewhere
  // to move it.
  screen->cartPanel()->setFocusPolicy(Qt::StrongFocus);
  screen->cartPanel()->setFocus();
  ASSERT_FALSE(searchFocused());
  GetParam().act(screen, p);
  drainEvents();
  EXPECT_TRUE(searchFocused());
}

// The dialogs answer at once through the hooks. The discount one gives no answer, so its row also
// shows that the focus comes back after a dismissed dialog.
INSTANTIATE_TEST_SUITE_P(
    Table, SaleFocus,
    ::testing::Values(
        FocusCase{"after_a_tap", [](SaleScreen* s, const Rec& p) { runTask(s->_tapProduct(*p)); }},
        FocusCase{"after_a_chip", [](SaleScreen* s, const Rec&) { s->_setCategory(QString()); }},
        FocusCase{"after_clearing_the_search", [](SaleScreen* s, const Rec&) { s->_clearSearch(); }},
        FocusCase{"after_minus", [](SaleScreen* s, const Rec&) { s->_minus(Carts::cur().lines[0].key()); }},
        FocusCase{"after_plus", [](SaleScreen* s, const Rec&) { s->_plus(Carts::cur().lines[0].key()); }},
        FocusCase{"after_the_line_editor", [](SaleScreen* s, const Rec&) { runTask(s->_editLine(Carts::cur().lines[0].key())); }},
        FocusCase{"after_a_new_receipt", [](SaleScreen* s, const Rec&) { s->_newCart(); }},
        FocusCase{"after_switching_receipts", [](SaleScreen* s, const Rec&) { s->_selectCart(0); }},
        FocusCase{"after_the_discount_dialog", [](SaleScreen* s, const Rec&) { runTask(s->_discount()); }},
        FocusCase{"after_a_payment", [](SaleScreen* s, const Rec&) { runTask(s->_pay()); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
