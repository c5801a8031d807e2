/*
 * Exercises the product form from opening to saving or deleting, and checks both what the dialog
 * shows and what reaches the store. A test usually stores a product, opens the form on it, edits
 * fields by object name, presses save, then reads the record back and looks at the queued stock
 * operations. The central rule is that stock is written as a "set" operation only when the user
 * changed the figure, so sales made while the form is open survive. A closed dialog, seen as a
 * null top(), means the save went through; a refused one leaves the form open with its error.
 * Further suites change rights, delete the product or enlarge the text around an open form.
 */
#include "ui/office/product_form.h"

#include "core/base/util.h"
#include "core/store/records.h"
#include "tests/ui/office/office_fixture.h"
#include "ui/kit/style.h"
#include "ui/kit/theme.h"
#include "ui/office/form_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>

namespace {

class ProductFormTest : public OfficeTest {
 protected:
  // The base has to be set up before anything is shown. The empty widget merely provides a page
  // for the form to open over.
  void SetUp() override {
    OfficeTest::SetUp();
    layers = show(new QWidget);
  }
  // Starts the form without waiting for it to finish, so the test can go on to fill it in. No
  // product means a new one, and a code given with it lands in the barcode field. A failed
  // assertion here returns from this helper only, not from the calling test.
  void open(std::optional<Json> p = std::nullopt, std::optional<QString> code = std::nullopt) {
    start(products_screen::editProduct(layers->page(), std::move(p), std::move(code)));
    ASSERT_NE(top(), nullptr);
  }
  void check(const char* name, bool on) {
    auto* box = part<QCheckBox>(name);
    ASSERT_NE(box, nullptr) << name;
    // setChecked() signals a change only if the state differs, so asking for the present state
    // does nothing. Events are drained to let the form react before its fields are looked up.
    box->setChecked(on);
    drainEvents();
  }
  // Gives an empty string both when the label is absent and when it is hidden, so leftover text in
  // a hidden label does not count as an error.
  QString error() {
    auto* l = part<Label>("formError");
    return l && l->isVisibleTo(top()) ? l->text() : QString();
  }
  std::vector<Json> products() { return store().all(QStringLiteral("products")) | toJson(); }
  // An empty tag whose only use is to select the operator below, which copies the records out of
  // their handles into plain JSON.
  struct ToJson {};
  static ToJson toJson() { return {}; }
  // Being a friend defined inside the class, it is found through the ToJson argument.
  friend std::vector<Json> operator|(const std::vector<Rec>& recs, ToJson) {
    std::vector<Json> out;
    for (const Rec& r : recs) out.push_back(*r);
    return out;
  }
  // Sells: moves the stored stock as a sale would while the form is open.
  void sell(const Json& p, double qty, std::optional<QString> variation = std::nullopt) {
    // The quantity goes in negated, as a change to the stock and not a new figure. setOps()
    // therefore leaves this operation out, and what it returns comes from the form.
    ASSERT_FALSE(store().stockOp(QStringLiteral("order"), textOf(p["uuid"]), variation, -qty, std::nullopt).is_null());
  }
  // Picks the operations that state an absolute figure; an operation without a kind is skipped.
  std::vector<Json> setOps() {
    std::vector<Json> out;
    for (const Json& o : ops())
      if (o.value("kind", "") == "set") out.push_back(o);
    return out;
  }
};

struct CheckCase {
  const char* name;
  const char* title;
  const char* price;
  const char* code;
  const char* error;  // "" when the save goes through
};
class ProductFormChecks : public ProductFormTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ProductFormChecks, checks_run_in_order_and_keep_the_form_open) {
  const CheckCase& c = GetParam();
  // The stored barcode has spaces around it, so the clash with the typed "460 " is found only if
  // both sides are trimmed.
  product(Json{{"name", "Молоко"}, {"price", 10}, {"barcode", " 460 "}});
  open();
  type("formName", QString::fromUtf8(c.title));
  type("formPrice", QString::fromUtf8(c.price));
  type("formCode", QString::fromUtf8(c.code));
  press("formSave");
  // An empty expected error means success: the form has closed and the new product stands beside
  // the first.
  if (!*c.error) {
    EXPECT_EQ(top(), nullptr);
    EXPECT_EQ(products().size(), 2u);
    return;
  }
  // A refused save keeps the form open and stores nothing, so the first product is still the only
  // one.
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(error(), QString::fromUtf8(c.error));
  EXPECT_EQ(products().size(), 1u);
}

// Several cases break more than one rule to pin the order of the checks. The one-letter name comes
// with an empty price and a taken barcode, yet the name is reported; the empty price comes with a
// taken barcode, yet the price is reported. The last case also shows that a decimal comma is
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Form, ProductFormChecks,
    ::testing::Values(CheckCase{"one_letter_name", " Ч ", "", "460", "Введите название"},
                      CheckCase{"name_before_price", "", "", "", "Введите название"},
                      CheckCase{"empty_price", "Чай", "", "460", "Введите цену"},
                      CheckCase{"zero_price", "Чай", "0", "", "Введите цену"},
                      CheckCase{"unparsable_price", "Чай", "1.2.3", "", "Введите цену"},
                      CheckCase{"taken_barcode_after_trimming", "Чай", "12,5", "460 ", "Этот штрихкод уже у товара «Молоко»"},
                      CheckCase{"free_barcode", "Чай", "12,5", "461", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(ProductFormTest, new_product_stores_the_map_and_its_opening_stock_once) {
  open(std::nullopt, QStringLiteral("777"));
  EXPECT_EQ(part<QLineEdit>("formCode")->text(), QStringLiteral("777"));
  type("formName", QStringLiteral("  Чай зелёный "));
  type("formPrice", QStringLiteral("12,5"));
  type("formOld", QStringLiteral("15"));
  type("formCost", QStringLiteral("7.255"));
  type("formStock", QStringLiteral("4,5"));
  type("formMin", QStringLiteral("3"));
  press("formSave");
  ASSERT_EQ(top(), nullptr);
  ASSERT_EQ(products().size(), 1u);
  // Copied, because products() returns a temporary vector.
  const Json p = products()[0];
  EXPECT_EQ(p["name"], "Чай зелёный");
  EXPECT_EQ(p["price"], 12.5);
  EXPECT_EQ(p["oldPrice"], 15.0);
  // Money is rounded to two decimals, so 7.255 becomes 7.26.
  EXPECT_EQ(p["cost"], 7.26);
  EXPECT_EQ(p["barcode"], "777");
  EXPECT_EQ(p["stock"], 4.5);
  EXPECT_EQ(p["minQty"], 3);
  // The unit was never touched, so this is the form's default.
  EXPECT_EQ(p["unit"], "шт");
  const std::vector<Json> sets = setOps();
  // The opening stock appears both in the record and as one operation; a second "set" would mean
  // it was queued twice.
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["set"], 4.5);
}

TEST_F(ProductFormTest, old_price_only_above_the_price) {
  const Json p = product(Json{{"name", "Чай"}, {"price", 120}, {"oldPrice", 150}});
  open(p);
  // 100 is below the price of 120. The save is not refused for it: the stored 150 is replaced by
  // null.
  type("formOld", QStringLiteral("100"));
  press("formSave");
  EXPECT_TRUE(member(stored(p), "oldPrice").is_null());
}

struct StockCase {
  const char* name;
  // A null pointer and an empty string differ: the first leaves the field alone, the second clears
  // it.
  const char* typed;    // into "Остаток"; nullptr leaves it
  double soldMeanwhile;
  const char* setTo;    // JSON of the one "set" queued, or "none"
  double stockAfter;
};
class ProductFormStock : public ProductFormTest, public ::testing::WithParamInterface<StockCase> {};

TEST_P(ProductFormStock, only_a_changed_stock_becomes_a_set) {
  const StockCase& c = GetParam();
  const Json p = product(Json{{"name", "Чай"}, {"price", 10}, {"stock", 5}});
  open(p);
  // The sale comes after opening, so the form still shows 5 while the store holds less. Saving the
  // displayed figure would undo the sale.
  if (c.soldMeanwhile) sell(p, c.soldMeanwhile);
  if (c.typed) type("formStock", QString::fromUtf8(c.typed));
  press("formSave");
  ASSERT_EQ(top(), nullptr) << error().toStdString();
  const std::vector<Json> sets = setOps();
  if (std::string(c.setTo) == "none") {
    EXPECT_TRUE(sets.empty());
  } else {
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["set"], Json::parse(c.setTo));
    // The figure belongs to the product itself, so the operation must not name a variation.
    EXPECT_FALSE(sets[0].contains("variationId"));
  }
  EXPECT_EQ(util::toD(stored(p)["stock"]), c.stockAfter);
}

// What counts is the number, not the typing: "5,0" equals the 5 the form opened with, so no "set"
// is queued and the 2 sold leave 3. Clearing the field is a real change and sets 0.
INSTANTIATE_TEST_SUITE_P(Form, ProductFormStock,
                         ::testing::Values(StockCase{"five_to_seven", "7", 0, "7", 7},
                                           StockCase{"untouched", nullptr, 0, "none", 5},
                                           StockCase{"untouched_while_sales_moved_it", nullptr, 2, "none", 3},
                                           StockCase{"retyped_same_figure", "5,0", 2, "none", 3},
                                           StockCase{"emptied_sets_zero", "", 0, "0", 0}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ProductFormTest, tracking_switched_on_for_an_untracked_product_sets_the_typed_stock) {
  // A null stock is what makes the product untracked, as opposed to a stock of 0.
  const Json p = product(Json{{"name", "Чай"}, {"price", 10}, {"stock", nullptr}});
  open(p);
  check("formTrack", true);
  type("formStock", QStringLiteral("3"));
  press("formSave");
  ASSERT_EQ(setOps().size(), 1u);
  // There was no earlier figure to compare with, so the typed 3 is queued as a "set" and also
  // stored.
  EXPECT_EQ(setOps()[0]["set"], 3);
  EXPECT_EQ(stored(p)["stock"], 3);
}

TEST_F(ProductFormTest, tracking_off_saves_no_stock_anywhere) {
  const Json p = product(Json{{"name", "Чай"},
                              {"price", 10},
                              {"hasVariations", true},
                              {"variations", {{{"id", "a"}, {"opt1", "S"}, {"stock", 3}}}}});
  open(p);
  // Switching tracking off has to clear the variation's 3 as well as the product's own fields, and
  // it does so without queuing a "set" to zero.
  check("formTrack", false);
  press("formSave");
  const Json s = stored(p);
  EXPECT_TRUE(member(s, "stock").is_null()) << s.dump();
  EXPECT_TRUE(member(s, "minQty").is_null());
  EXPECT_TRUE(member(s["variations"][0], "stock").is_null());
  EXPECT_TRUE(setOps().empty());
}

TEST_F(ProductFormTest, save_without_edits_keeps_every_variation_as_stored) {
  // The three variations are deliberately uneven: "c" has no price or photo, and only "a" has a
  // barcode. The comparison after the save is exact, so filling in a missing key or dropping a
  // present one would fail it.
  const Json vars = Json::parse(R"([
    {"id":"a","opt1":"Белый","opt2":"M","price":10,"stock":3,"photo":"ph1","barcode":"11"},
    {"id":"b","opt1":"Белый","opt2":"L","price":12.5,"stock":1,"photo":"ph1"},
    {"id":"c","opt1":"Чёрный","opt2":"M","stock":0}])");
  const Json p = product(Json{{"name", "Рубашка"},
                              {"price", 0},
                              {"photo", "main"},
                              {"axes", {"Цвет", "Размер"}},
                              {"hasVariations", true},
                              {"variations", vars}});
  open(p);
  press("formSave");
  ASSERT_EQ(top(), nullptr) << error().toStdString();
  const Json s = stored(p);
  EXPECT_EQ(s["variations"], vars);
  // Neither the variations' photo nor their prices may spill over into the product's own fields.
  EXPECT_EQ(s["photo"], "main");
  EXPECT_EQ(s["axes"], Json({"Цвет", "Размер"}));
  EXPECT_TRUE(setOps().empty());
}

TEST_F(ProductFormTest, changed_variation_stock_sets_that_variation_only) {
  const Json p = product(Json{{"name", "Рубашка"},
                              {"price", 5},
                              {"hasVariations", true},
                              {"variations",
                               {{{"id", "a"}, {"opt1", "S"}, {"stock", 3}}, {{"id", "b"}, {"opt1", "M"}, {"stock", 4}}}}});
  open(p);
  auto stocks = top()->findChildren<QLineEdit*>(QStringLiteral("varStock"));
  ASSERT_EQ(stocks.size(), 2);
  // The fields come in the order of the variations, so index 1 is "b".
  stocks[1]->setText(QStringLiteral("9"));
  // Qt emits textEdited only for typing by the user, not for setText(), so it is sent by hand to
  // make the change look typed.
  emit stocks[1]->textEdited(QStringLiteral("9"));
  press("formSave");
  const std::vector<Json> sets = setOps();
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0]["variationId"], "b");
  EXPECT_EQ(sets[0]["set"], 9);
  // The neighbour keeps its 3, and with the single "set" above this shows that an edit touches one
  // variation alone.
  EXPECT_EQ(stored(p)["variations"][0]["stock"], 3);
}

// Without the stock right a save keeps every stored variation figure and
// writes no stock operation; the product's own figure stays while it counts
// the stock, and is none once variations count it.
struct RightCase {
  const char* name;
  bool hadVariations;
  bool switchTo;
  // A null value here means the product has no figure of its own after the save.
  Json productStock;
};
class ProductFormNoStockRight : public ProductFormTest, public ::testing::WithParamInterface<RightCase> {};

TEST_P(ProductFormNoStockRight, switching_variations_keeps_stock) {
  // Only the stock right is withheld; price editing stays allowed so that the save itself can go
  // through.
  signIn(Json{{"canManageStock", false}, {"canEditPrices", true}});
  const RightCase& c = GetParam();
  // The product carries its own 6 in all cases, even beside variations, so the test can see
  // whether that figure is kept or dropped.
  Json map{{"name", "Рубашка"}, {"price", 5}, {"stock", 6}};
  if (c.hadVariations) {
    map["hasVariations"] = true;
    map["variations"] = {{{"id", "a"}, {"opt1", "S"}, {"stock", 3}}};
  }
  const Json p = product(map);
  open(p);
  EXPECT_FALSE(part<QCheckBox>("formTrack")->isEnabled());
  // In the case that keeps variations the box is already ticked, so this changes nothing there.
  check("formVars", c.switchTo);
  if (c.switchTo) {
    // A row of the user's own takes the stock typed; the stored figures hold.
    const QList<QLineEdit*> values = top()->findChildren<QLineEdit*>(QStringLiteral("varValue"));
    const QList<QLineEdit*> stocks = top()->findChildren<QLineEdit*>(QStringLiteral("varStock"));
    // Values and stocks are paired by index below, which holds only while each row has both
    // fields.
    ASSERT_EQ(values.size(), stocks.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
      // A row with text came from a stored variation and is left alone; an empty one is new.
      if (!values[i]->text().isEmpty()) continue;
      values[i]->setText(QStringLiteral("XL"));
      emit values[i]->textEdited(values[i]->text());
      // A new row has no stored figure to protect, so its stock can be typed even without the
      // right.
      ASSERT_TRUE(stocks[i]->isEnabled());
      stocks[i]->setText(QStringLiteral("4"));
      emit stocks[i]->textEdited(stocks[i]->text());
    }
  }
  press("formSave");
  ASSERT_EQ(top(), nullptr) << error().toStdString();
  const Json s = stored(p);
  EXPECT_EQ(member(s, "stock"), c.productStock);
  if (c.switchTo) {
    for (const Json& v : s["variations"]) {
      // The stored variation is told apart by its id and keeps 3, while a row added in the form
      // carries the typed 4. When variations are first switched on there is no "a", and only the
      // second branch runs.
      if (v["id"] == "a") {
        EXPECT_EQ(v["stock"], 3);
      } else {
        EXPECT_EQ(member(v, "stock"), 4) << v.dump();
      }
    }
  }
  // The 4 typed into a new row is stored with the variation and is not queued as an operation.
  EXPECT_TRUE(setOps().empty());
}

// Turning variations on, or keeping them, drops the product's own 6; turning them off leaves the 6
// in place.
INSTANTIATE_TEST_SUITE_P(Form, ProductFormNoStockRight,
                         ::testing::Values(RightCase{"variations_on", false, true, Json()},
                                           RightCase{"variations_off", true, false, Json(6)},
                                           RightCase{"variations_kept", true, true, Json()}),
                         [](const auto& info) { return info.param.name; });

// The revision poll can bring a new configuration while the form is open; the
// save holds to the rights the form was opened with, as its fields show them.
struct RightsMeanwhileCase {
  const char* name;
  bool financeAtOpening;
  bool financeAtSave;
  const char* typedCost;  // into "Закупка" when the form shows it
  Json costAfter;
};
class ProductFormRightsMeanwhile : public ProductFormTest,
                                   public ::testing::WithParamInterface<RightsMeanwhileCase> {};

TEST_P(ProductFormRightsMeanwhile, save_holds_to_the_rights_the_form_opened_with) {
  const RightsMeanwhileCase& c = GetParam();
  signIn(Json{{"canSeeFinance", c.financeAtOpening}});
  const Json p = product(Json{{"name", "Чай"}, {"price", 10}, {"cost", 3}});
  open(p);
  // Without the finance right the cost field is not built at all, so there is nothing to type
  // into.
  EXPECT_EQ(part<QLineEdit>("formCost") != nullptr, c.financeAtOpening);
  if (c.financeAtOpening) type("formCost", QString::fromUtf8(c.typedCost));
  // Changes the rights under the open form; the assertion that follows makes sure this did not
  // close it.
  signIn(Json{{"canSeeFinance", c.financeAtSave}});
  ASSERT_NE(top(), nullptr);
  press("formSave");
  ASSERT_EQ(top(), nullptr) << error().toStdString();
  EXPECT_EQ(stored(p)["cost"], c.costAfter);
}

// In the first case the form has no cost field, and the stored 3 must survive instead of being
// saved as empty. In the second the field was shown at opening, so the typed 4,5 is saved although
// the right has gone.
INSTANTIATE_TEST_SUITE_P(Form, ProductFormRightsMeanwhile,
                         ::testing::Values(RightsMeanwhileCase{"granted_while_open_keeps_the_stored_cost", false, true,
                                                               "", Json(3)},
                                           RightsMeanwhileCase{"revoked_while_open_saves_the_typed_cost", true, false,
                                                               "4,5", Json(4.5)}),
                         [](const auto& info) { return info.param.name; });

// A product deleted on another device while its form is open is stored again
// under its uuid, as a new product, with the figures the form shows.
struct DeletedCase {
  const char* name;
  const char* product;  // JSON
  const char* stock;    // the product's "stock" after the save
  const char* sets;     // the "set" figures queued
};
class ProductFormDeletedElsewhere : public ProductFormTest, public ::testing::WithParamInterface<DeletedCase> {};

TEST_P(ProductFormDeletedElsewhere, save_stores_it_again_as_created) {
  const DeletedCase& c = GetParam();
  const Json p = product(Json::parse(c.product));
  open(p);
  // Deleted behind the form's back: the form goes on holding the product as it was when opened.
  ASSERT_TRUE(store().remove(QStringLiteral("products"), textOf(p["uuid"])));
  type("formName", QStringLiteral("Чай чёрный"));
  press("formSave");
  ASSERT_EQ(top(), nullptr) << error().toStdString();
  const Json s = stored(p);
  EXPECT_FALSE(records::isDeleted(s));
  EXPECT_EQ(s["name"], "Чай чёрный");
  EXPECT_EQ(member(s, "stock"), Json::parse(c.stock));
  // A product created without variations is expected back with an empty array, not with the key
  // missing.
  EXPECT_EQ(Json(s["variations"]), p.value("variations", Json::array()));
  // Collected into one array so that both the number of operations and their figures are compared
  // at once.
  Json sets = Json::array();
  for (const Json& o : setOps()) sets.push_back(o["set"]);
  EXPECT_EQ(sets, Json::parse(c.sets));
  const auto log = store().touchedBetween(QStringLiteral("activity"), QString()).value();
  ASSERT_FALSE(log.empty());
  // The last log entry tells creation from editing: the save has to be recorded as a new product
  // even though the uuid is an old one.
  EXPECT_EQ(textOf(member(*log.back(), "action")), QStringLiteral("product.create"));
}

// The tracked product gets its 5 queued again as an opening stock. With variations the product has
// no figure of its own, and the variation's 3 returns within the record without a "set".
INSTANTIATE_TEST_SUITE_P(
    Form, ProductFormDeletedElsewhere,
    ::testing::Values(DeletedCase{"tracked", R"({"name":"Чай","price":10,"stock":5})", "5", "[5]"},
                      DeletedCase{"with_variations",
                                  R"({"name":"Чай","price":10,"hasVariations":true,
                                      "variations":[{"id":"a","opt1":"Белый","opt2":"M","stock":3}]})",
                                  "null", "[]"}),
    [](const auto& info) { return info.param.name; });

// With variations on, the form's content stays within its 620 px view at any
// text size, in the till's own look (line edits with their padding): rows go
// on below instead of being cut, nothing scrolls sideways, and no field is
// squeezed below the width it reads well at.
struct FitCase {
  const char* name;
  double textScale;
  // Chooses between opening the stored product and opening a blank form with variations switched
  // on.
  bool existing;
};
class ProductFormFits : public ProductFormTest, public ::testing::WithParamInterface<FitCase> {
 protected:
  // Text scale and theme outlast the form, so both are put back for later tests. The scale goes
  // first because the theme is built after it, as in the test itself.
  void TearDown() override {
    st::setTextScale(1.0);
    theme::apply(theme::buildTheme(Pal{}));
    ProductFormTest::TearDown();
  }
};

TEST_P(ProductFormFits, content_stays_within_the_view_with_variations_on) {
  const FitCase& c = GetParam();
  st::setTextScale(c.textScale);
  theme::apply(theme::buildTheme(Pal{}));
  // A long category name puts pressure on the width of the form.
  store().put(QStringLiteral("categories"), Json{{"name", "Бытовая химия, товары для дома и сада"}});
  Json vars = Json::array();
  // Three colours by two sizes give six variations, with ids such as "Белый38", so the form has
  // many rows to lay out.
  for (const char* colour : {"Белый", "Чёрный", "Синий"})
    for (const char* size : {"38", "40"})
      vars.push_back(Json{{"id", std::string(colour) + size}, {"opt1", colour}, {"opt2", size}, {"price", 1250}, {"stock", 7}});
  const Json p = product(Json{{"name", "Ботинки"},
                              {"price", 900},
                              {"cost", 630},
                              {"barcode", "2000101591719"},
                              {"axes", {"Цвет", "Размер"}},
                              {"hasVariations", true},
                              {"variations", vars}});
  if (c.existing) {
    open(p);
  } else {
    open();
    check("formVars", true);
  }
  auto* scroll = part<QScrollArea>("formScroll");
  ASSERT_NE(scroll, nullptr);
  drainEvents();
  QWidget* view = scroll->viewport();
  // The checks below compare with the actual viewport, so its own width is held to the limit
  // first.
  ASSERT_LE(view->width(), 620);
  EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
  EXPECT_LE(scroll->widget()->width(), view->width());
  int fields = 0;
  for (QWidget* w : scroll->widget()->findChildren<QWidget*>()) {
    // Hidden widgets may hold geometry from before the last layout, so they are left out.
    if (!w->isVisibleTo(top())) continue;
    // The right edge is translated into viewport coordinates, since nested widgets have positions
    // relative to their own parents.
    const int right = w->mapTo(view, QPoint(w->width(), 0)).x();
    EXPECT_LE(right, view->width()) << w->metaObject()->className() << " " << w->objectName().toStdString();
    if (auto* f = qobject_cast<FormField*>(w)) {
      ++fields;
      EXPECT_GE(f->width(), f->edit()->minimumSizeHint().width()) << f->edit()->objectName().toStdString();
    }
  }
  // Guards against the loop passing because it found no fields. The existing product has six
  // variations to show, hence the higher minimum.
  EXPECT_GE(fields, c.existing ? 20 : 10);
  // Each row stands as tall as its width needs: no slack opens inside a field
  // between its caption and its box.
  QLayout* column = scroll->widget()->layout();
  for (int i = 0; i < column->count(); ++i) {
    QLayoutItem* item = column->itemAt(i);
    const QRect r = item->geometry();
    if (item->isEmpty() || r.isEmpty()) continue;
    // A row that wraps has a height that depends on its width, so it is asked for the height at
    // the width it actually got; the others are measured by their size hint.
    const int needs = item->hasHeightForWidth() ? item->heightForWidth(r.width()) : item->sizeHint().height();
    EXPECT_LE(r.height(), needs) << "row " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Form, ProductFormFits,
                         ::testing::Values(FitCase{"existing_product", 1.0, true},
                                           FitCase{"existing_product_largest_text", 1.4, true},
                                           FitCase{"new_product_largest_text", 1.4, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ProductFormTest, a_refused_write_shows_an_error_and_no_toast) {
  open();
  type("formName", QStringLiteral("Чай"));
  type("formPrice", QStringLiteral("10"));
  // The store is closed only after the form is open and filled in, so it is the write on saving
  // that fails.
  runTask(store().close());
  press("formSave");
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(error(), QStringLiteral("Не удалось сохранить (store)"));
  // The whole window is searched, because a toast would not be inside the form.
  for (Label* l : window->findChildren<Label*>()) EXPECT_NE(l->text(), QStringLiteral("Товар добавлен"));
}

TEST_F(ProductFormTest, a_unit_outside_the_list_shows_empty_and_is_kept) {
  const Json p = product(Json{{"name", "Песок"}, {"price", 10}, {"unit", "тонна"}});
  open(p);
  auto* unit = part<QComboBox>("formUnit");
  // No entry is selected, yet the unknown unit is present as the data of the last item, which is
  // how an untouched save can keep it.
  EXPECT_EQ(unit->currentIndex(), -1);
  EXPECT_EQ(unit->itemData(unit->count() - 1).toString(), QStringLiteral("тонна"));
  press("formSave");
  EXPECT_EQ(stored(p)["unit"], "тонна");
}

TEST_F(ProductFormTest, delete_asks_and_marks_the_product_deleted) {
  const Json p = product(Json{{"name", "Чай"}, {"price", 10}});
  open(p);
  press("formDelete");
  // The confirmation now lies on top of the form, so top() returns it and not the form.
  Dialog* ask = top();
  ASSERT_NE(ask, nullptr);
  ASSERT_EQ(ask->objectName(), QStringLiteral("confirm"));
  Button* yes = nullptr;
  // The button is found by its caption, so rewording "Удалить" in the dialog breaks this test.
  for (Button* b : ask->findChildren<Button*>())
    if (b->text() == QStringLiteral("Удалить")) yes = b;
  ASSERT_NE(yes, nullptr);
  yes->click();
  settle();
  settle();
  // Both the confirmation and the form beneath it have to be gone.
  EXPECT_EQ(top(), nullptr);
  // The record can still be read by its uuid: deletion marks it and does not erase it.
  EXPECT_TRUE(records::isDeleted(stored(p)));
}

}  // namespace
