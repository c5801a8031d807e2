/*
 * Checks how a product's variations become rows of text fields and go back to JSON on saving.
 * Group::load sorts the stored variations into groups, the editor widget writes typing and taps
 * into the Model it was given, and collect() builds the list to save from that model and the
 * product as stored. reconcile() then compares the list with the product at opening and the
 * product now, returns the stock counts to set and leaves stored figures in the list. Ids tie the
 * steps together: a row finds its stored variation by id, so names can change freely.
 */
#include "ui/office/variation_editor.h"

#include "tests/support/fake_time.h"
#include "tests/ui/ui_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/label.h"
#include "ui/kit/layers.h"
#include "ui/kit/parts.h"

#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using namespace variations;

Json product(Json vars) {
  return Json{{"uuid", "p1"}, {"name", "Рубашка"}, {"hasVariations", true}, {"variations", std::move(vars)}};
}
std::vector<Json> listOf(const Json& p) { return p["variations"].get<std::vector<Json>>(); }
Model modelOf(const Json& p) { return Model{QString(), QString(), Group::load(listOf(p))}; }

// The groups come from opt1. Row c joins the group that row a began, although b stands between
// them, so the loaded order is a, c, b and not that of the list.
TEST(VariationLoad, first_option_groups_keep_first_appearance_order) {
  const Json p = product({{{"id", "a"}, {"opt1", "Белый"}, {"opt2", "M"}},
                          {{"id", "b"}, {"opt1", "Чёрный"}, {"opt2", "M"}},
                          {{"id", "c"}, {"opt1", "Белый"}, {"opt2", "L"}}});
  const std::vector<Group> groups = Group::load(listOf(p));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].name, QStringLiteral("Белый"));
  ASSERT_EQ(groups[0].values.size(), 2u);
  EXPECT_EQ(groups[0].values[0].value, QStringLiteral("M"));
  EXPECT_EQ(groups[0].values[0].id, QStringLiteral("a"));
  EXPECT_EQ(groups[0].values[1].value, QStringLiteral("L"));
  EXPECT_EQ(groups[0].values[1].id, QStringLiteral("c"));
  EXPECT_EQ(groups[1].name, QStringLiteral("Чёрный"));
  ASSERT_EQ(groups[1].values.size(), 1u);
  EXPECT_EQ(groups[1].values[0].id, QStringLiteral("b"));
}

// When no variation has a second option, opt1 fills the value fields and the group stays nameless.
// An opt2 of blanks counts as missing.
TEST(VariationLoad, only_first_options_load_as_one_nameless_group_and_fields_show_numbers) {
  const Json p = product({{{"id", "a"}, {"opt1", "S"}, {"price", 0}, {"stock", 0}},
                          {{"opt1", "M"}, {"opt2", " "}, {"price", 12.5}, {"stock", 2.25}}});
  const std::vector<Group> groups = Group::load(listOf(p));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].name, QString());
  ASSERT_EQ(groups[0].values.size(), 2u);
  EXPECT_EQ(groups[0].values[0].value, QStringLiteral("S"));
  EXPECT_EQ(groups[0].values[0].price, QString());  // a stored 0 is the product's price
  // Unlike a price, a stock of 0 is a real count, so the field shows it.
  EXPECT_EQ(groups[0].values[0].stock, QStringLiteral("0"));
  EXPECT_EQ(groups[0].values[1].price, QStringLiteral("12.5"));
  EXPECT_EQ(groups[0].values[1].stock, QStringLiteral("2.25"));
  EXPECT_FALSE(groups[0].values[1].id.isEmpty());  // a variation without id gets one
}

// A save that changes nothing gives back the stored variations as they were:
// integers, missing keys, and a variation that names only its group.
struct UntouchedCase {
  // Becomes the end of the test's name, where gtest takes only letters, digits and underscores; it
  // must differ from the other cases of the suite.
  const char* name;
  const char* vars;  // JSON
};
class VariationUntouched : public ::testing::TestWithParam<UntouchedCase> {};

TEST_P(VariationUntouched, collect_without_edits_gives_the_stored_variations) {
  const Json p = product(Json::parse(GetParam().vars));
  const Model m = modelOf(p);
  EXPECT_EQ(Json(collect(m, true, &p)), p["variations"]);
}

// In the first case the rows of a group already share its photo, so spreading it changes nothing,
// and c stays without price and stock keys. In the second, a null stock stays null and b gets no
// opt2: as row a has one, b keeps its own group, with an empty value.
INSTANTIATE_TEST_SUITE_P(
    Variations, VariationUntouched,
    ::testing::Values(
        UntouchedCase{"one_photo_per_group",
                      R"([{"id":"a","opt1":"Белый","opt2":"M","price":10,"stock":3,"photo":"ph1"},
                          {"id":"b","opt1":"Белый","opt2":"L","price":12.5,"stock":1.5,"photo":"ph1"},
                          {"id":"c","opt1":"Чёрный","opt2":"M","photo":"ph2"}])"},
        UntouchedCase{"second_option_missing_and_no_stock",
                      R"([{"id":"a","opt1":"Белый","opt2":"M","stock":null},{"id":"b","opt1":"Чёрный"}])"}),
    [](const auto& info) { return info.param.name; });

// A save without edits that still changes the stored form: values of the
// first option alone become values of one nameless group, and a group's
// photo, that of its first variation, goes on every row of the group.
struct ResavedCase {
  const char* name;
  const char* vars;   // JSON
  const char* saved;  // JSON, compared without regard to key order
};
class VariationResaved : public ::testing::TestWithParam<ResavedCase> {};

TEST_P(VariationResaved, collect_without_edits_gives_the_stored_form_of_the_groups) {
  const Json p = product(Json::parse(GetParam().vars));
  const Model m = modelOf(p);
  // Both sides are parsed again as nlohmann::json, which keeps its keys sorted, so the order they
  // were written in does not count.
  EXPECT_EQ(nlohmann::json::parse(Json(collect(m, true, &p)).dump()), nlohmann::json::parse(GetParam().saved));
}

// A price of 0 shows as an empty field, yet an unedited save must give back 0 and not null. In the
// photo case, ph1 of the first row replaces the ph3 of row c, while row d, the first of its group,
// has no photo, so e keeps its own ph5.
INSTANTIATE_TEST_SUITE_P(
    Variations, VariationResaved,
    ::testing::Values(
        ResavedCase{"first_options_only_become_second_options_under_the_same_ids",
                    R"([{"id":"a","opt1":"S","price":0,"stock":0,"barcode":"460"},{"id":"b","opt1":"M","cost":4}])",
                    R"([{"id":"a","opt1":"","opt2":"S","price":0,"stock":0,"barcode":"460"},
                        {"id":"b","opt1":"","opt2":"M","cost":4}])"},
        ResavedCase{"group_photo_replaces_the_rows_own",
                    R"([{"id":"a","opt1":"Белый","opt2":"M","photo":"ph1"},
                        {"id":"b","opt1":"Белый","opt2":"L"},
                        {"id":"c","opt1":"Белый","opt2":"XL","photo":"ph3"},
                        {"id":"d","opt1":"Чёрный","opt2":"M"},
                        {"id":"e","opt1":"Чёрный","opt2":"L","photo":"ph5"}])",
                    R"([{"id":"a","opt1":"Белый","opt2":"M","photo":"ph1"},
                        {"id":"b","opt1":"Белый","opt2":"L","photo":"ph1"},
                        {"id":"c","opt1":"Белый","opt2":"XL","photo":"ph1"},
                        {"id":"d","opt1":"Чёрный","opt2":"M"},
                        {"id":"e","opt1":"Чёрный","opt2":"L","photo":"ph5"}])"}),
    [](const auto& info) { return info.param.name; });

struct RowCase {
  const char* name;
  const char* group;
  const char* value;
  const char* price;
  const char* stock;
  bool track;
  const char* saved;  // JSON of the entry without "id", or "skip"
};
class VariationRow : public ::testing::TestWithParam<RowCase> {};

// With nullptr for the stored product there is no entry to start from, so price and stock are
// written even when they are null; a stored variation that lacks these keys goes on lacking them.
TEST_P(VariationRow, a_new_row_saves_by_the_rules) {
  const RowCase& c = GetParam();
  Model m;
  Group g = Group::empty();
  g.name = QString::fromUtf8(c.group);
  g.values[0].value = QString::fromUtf8(c.value);
  g.values[0].price = QString::fromUtf8(c.price);
  g.values[0].stock = QString::fromUtf8(c.stock);
  m.groups.push_back(g);
  std::vector<Json> out = collect(m, c.track, nullptr);
  if (std::string(c.saved) == "skip") {
    EXPECT_TRUE(out.empty());
    return;
  }
  ASSERT_EQ(out.size(), 1u);
  // The id is made with the row and not given by the case, so it is checked against the model and
  // removed before the comparison with fixed JSON.
  EXPECT_EQ(textOf(out[0]["id"]), g.values[0].id);
  out[0].erase("id");
  EXPECT_EQ(out[0], Json::parse(c.saved));
}

// A row is kept for its value, or for a stock in a named group, but not for a price without names.
// Text is trimmed and a comma works as a decimal point: 12,345 rounds to 12.35 and 1,2345 to
// 1.235. Text that is no number becomes null as a price but 0 as a stock, and without tracking
// even a typed 7 is saved as null.
INSTANTIATE_TEST_SUITE_P(
    Variations, VariationRow,
    ::testing::Values(
        RowCase{"value_only", "Белый", "M", "", "", true, R"({"opt1":"Белый","opt2":"M","price":null,"stock":null})"},
        RowCase{"stock_only_in_a_named_group", "Белый", "", "", "4", true,
                R"({"opt1":"Белый","opt2":"","price":null,"stock":4})"},
        RowCase{"price_only_without_names_is_dropped", " ", " ", "10", "", true, "skip"},
        RowCase{"blank_row_is_dropped", "Белый", " ", " ", "", true, "skip"},
        RowCase{"comma_price_rounds_to_cents", "", " XL ", "12,345", "1,2345", true,
                R"({"opt1":"","opt2":"XL","price":12.35,"stock":1.235})"},
        RowCase{"bad_price_is_none_bad_stock_is_zero", "", "XL", "1.2.3", "..", true,
                R"({"opt1":"","opt2":"XL","price":null,"stock":0})"},
        RowCase{"no_stock_while_not_tracking", "", "XL", "5", "7", false,
                R"({"opt1":"","opt2":"XL","price":5.0,"stock":null})"}),
    [](const auto& info) { return info.param.name; });

// Row b and the added XL have no photo of their own; both get the ph1 of the group's first row.
TEST(VariationCollect, group_photo_goes_on_every_row_also_an_added_one) {
  const Json p = product({{{"id", "a"}, {"opt1", "Белый"}, {"opt2", "M"}, {"photo", "ph1"}},
                          {{"id", "b"}, {"opt1", "Белый"}, {"opt2", "L"}}});
  Model m = modelOf(p);
  m.groups[0].values.push_back(Row::empty(QStringLiteral("XL")));
  const std::vector<Json> out = collect(m, true, &p);
  ASSERT_EQ(out.size(), 3u);
  for (const Json& e : out) EXPECT_EQ(member(e, "photo"), "ph1") << e.dump();
}

// The model comes from the product at opening, but collect() gets the product as it is now, so a
// barcode changed while the form was open survives the save.
TEST(VariationCollect, entries_start_from_the_variation_as_stored_now) {
  const Json opened = product({{{"id", "a"}, {"opt1", "S"}, {"opt2", "M"}, {"barcode", "old"}, {"stock", 3}}});
  Json now = opened;
  now["variations"][0]["barcode"] = "new";
  const Model m = modelOf(opened);
  const std::vector<Json> out = collect(m, true, &now);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]["barcode"], "new");
}

// A new name must not make a new variation: the id still leads to the stored entry, whose options
// are replaced. The empty price and stock fields agree with its missing keys, so none are added.
TEST(VariationCollect, renamed_row_keeps_its_id_and_missing_keys_stay_missing) {
  const Json p = product({{{"id", "a"}, {"opt1", "Белый"}, {"opt2", "M"}}});
  Model m = modelOf(p);
  m.groups[0].name = QStringLiteral("Синий");
  m.groups[0].values[0].value = QStringLiteral("XL");
  const std::vector<Json> out = collect(m, true, &p);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Json{{"id", "a"}, {"opt1", "Синий"}, {"opt2", "XL"}}));
}

// The form opened at 5, 6, 7 and the store now holds 4, 5, 6. The fields are judged against the
// opening figures: a still reads 5 and c still 7, so they count as untouched, while b went from 6
// to 10 and yields the one StockSet.
TEST(VariationReconcile, one_changed_stock_of_three_sets_only_that_one_and_keeps_stored_figures) {
  const Json opened = product({{{"id", "a"}, {"opt1", "S"}, {"stock", 5}},
                               {{"id", "b"}, {"opt1", "M"}, {"stock", 6}},
                               {{"id", "c"}, {"opt1", "L"}, {"stock", 7}}});
  Json now = opened;  // sales moved every stock since the form opened
  for (auto& v : now["variations"]) v["stock"] = v["stock"].get<int>() - 1;
  Model m = modelOf(opened);
  m.groups[0].values[1].stock = QStringLiteral("10");
  std::vector<Json> list = collect(m, true, &now);
  const std::vector<StockSet> sets = reconcile(list, now, opened, true);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].id, QStringLiteral("b"));
  EXPECT_EQ(sets[0].qty, 10);
  EXPECT_EQ(list[0]["stock"], 4);
  // Even b keeps the stored 5 in the list; the new 10 travels in the StockSet alone.
  EXPECT_EQ(list[1]["stock"], 5);
  EXPECT_EQ(list[2]["stock"], 6);
}

// The last argument withholds the stock right: the 50 typed on row a gives way to the stored 5, b
// stays without a figure, and no StockSet comes out. The new row L has no stored figure to keep,
// so its 8 stays in the list.
TEST(VariationReconcile, without_the_stock_right_stored_figures_stay_and_new_rows_keep_their_stock) {
  const Json opened = product({{{"id", "a"}, {"opt1", "S"}, {"stock", 5}}, {{"id", "b"}, {"opt1", "M"}}});
  Model m = modelOf(opened);
  m.groups[0].values[0].stock = QStringLiteral("50");
  m.groups[0].values.push_back(Row::empty(QStringLiteral("L")));
  m.groups[0].values.back().stock = QStringLiteral("8");
  std::vector<Json> list = collect(m, true, &opened);
  EXPECT_TRUE(reconcile(list, opened, opened, false).empty());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["stock"], 5);
  EXPECT_TRUE(member(list[1], "stock").is_null());
  EXPECT_EQ(list[2]["stock"], 8);
}

TEST(VariationPreset, colour_replaces_an_untouched_group_and_twice_adds_a_second) {
  Model m;
  m.groups.push_back(Group::empty());
  // Taken by position, so another order of the presets breaks this test; the check of the name
  // below shows it.
  const Preset& colour = presets()[2];
  addPreset(m, colour);
  ASSERT_EQ(m.groups.size(), 1u);
  EXPECT_EQ(m.groups[0].name, QStringLiteral("Цвет"));
  ASSERT_EQ(m.groups[0].values.size(), 6u);
  EXPECT_EQ(m.groups[0].values[1].value, QStringLiteral("Чёрный"));
  addPreset(m, colour);
  ASSERT_EQ(m.groups.size(), 2u);
  // Rows find their stored variation by id, so two groups made from one preset must not share ids,
  // or two rows would answer to one variation.
  EXPECT_NE(m.groups[0].values[0].id, m.groups[1].values[0].id);
}

class VariationEditorView : public UiTest {};

// One editor goes through typing, an added value, a preset and an axis name. It works on m through
// the pointer, so the model is checked right after each action, with no step in between to apply
// the changes.
TEST_F(VariationEditorView, typing_and_taps_edit_the_model) {
  Model m;
  m.groups.push_back(Group::empty());
  auto* editor = new VariationEditor(&m, VariationEditor::Options{true, QStringLiteral("шт"), true, true, true});
  show(editor);
  auto* value = editor->findChild<QLineEdit*>(QStringLiteral("varValue"));
  ASSERT_NE(value, nullptr);
  value->setFocus();
  value->insert(QStringLiteral("M"));
  EXPECT_EQ(m.groups[0].values[0].value, QStringLiteral("M"));
  editor->findChild<Button*>(QStringLiteral("varAddValue"))->click();
  drainEvents();
  EXPECT_EQ(m.groups[0].values.size(), 2u);
  Chip* colour = nullptr;
  for (Chip* c : editor->findChildren<Chip*>(QStringLiteral("varPreset")))
    if (c->accessibleName() == QStringLiteral("Цвет")) colour = c;
  ASSERT_NE(colour, nullptr);
  ::tap(colour);
  drainEvents();
  // The typed M makes the first group a used one, so the preset adds a group and replaces nothing.
  ASSERT_EQ(m.groups.size(), 2u);
  EXPECT_EQ(m.groups[1].name, QStringLiteral("Цвет"));
  EXPECT_EQ(editor->findChildren<QLineEdit*>(QStringLiteral("varGroupName")).size(), 2);

  // Captions follow the axis name while it is typed; the fields stay.
  QLineEdit* group = editor->findChildren<QLineEdit*>(QStringLiteral("varGroupName"))[0];
  auto* axis = editor->findChild<QLineEdit*>(QStringLiteral("varAxis1"));
  axis->setText(QStringLiteral("Цвет"));
  // setText() does not emit textEdited, which QLineEdit keeps for edits by the user, so the test
  // emits it itself.
  emit axis->textEdited(axis->text());
  drainEvents();
  EXPECT_EQ(m.axis1, QStringLiteral("Цвет"));
  // The same pointer proves that the field was not built anew; a rebuild during typing would lose
  // the cursor and selection of the fields.
  EXPECT_EQ(editor->findChildren<QLineEdit*>(QStringLiteral("varGroupName"))[0], group);
  bool captioned = false;
  for (Label* l : group->parentWidget()->findChildren<Label*>())
    if (l->text() == QStringLiteral("Цвет")) captioned = true;
  EXPECT_TRUE(captioned);
}

// Who may type a row's price and stock: the fields of a stored variation of
// an existing product follow the rights; every other row is the user's own.
struct EditableCase {
  const char* name;
  bool isNew;
  bool storedRow;
  bool canEditPrices;
  bool canManageStock;
  bool priceOpen;
  bool stockOpen;
};
// UiTest is already a gtest fixture, so only the parameter interface is added; TestWithParam would
// bring in a second ::testing::Test base.
class VariationEditable : public UiTest, public ::testing::WithParamInterface<EditableCase> {};

TEST_P(VariationEditable, row_fields_open_by_the_rights_and_the_row) {
  const EditableCase& c = GetParam();
  Model m;
  Group g = Group::empty();
  g.name = QStringLiteral("Белый");
  // Row::from makes a row that counts as stored, while the one in Group::empty() counts as added
  // by the user.
  if (c.storedRow) g.values[0] = Row::from(Json("M"), Json{{"id", "a"}, {"opt1", "Белый"}, {"opt2", "M"}, {"stock", 3}});
  m.groups.push_back(g);
  auto* editor = new VariationEditor(
      &m, VariationEditor::Options{true, QStringLiteral("шт"), c.isNew, c.canEditPrices, c.canManageStock});
  show(editor);
  auto* price = editor->findChild<QLineEdit*>(QStringLiteral("varPrice"));
  auto* stock = editor->findChild<QLineEdit*>(QStringLiteral("varStock"));
  ASSERT_NE(price, nullptr);
  ASSERT_NE(stock, nullptr);
  EXPECT_EQ(price->isEnabled(), c.priceOpen);
  EXPECT_EQ(stock->isEnabled(), c.stockOpen);
}

// A new product opens both fields without rights, even for a row made from a stored variation, and
// so does an added row in an existing product. Only for the stored rows of an existing product,
// the two middle cases, do the rights decide.
INSTANTIATE_TEST_SUITE_P(
    Variations, VariationEditable,
    ::testing::Values(EditableCase{"new_product_without_rights", true, true, false, false, true, true},
                      EditableCase{"stored_row_without_rights", false, true, false, false, false, false},
                      EditableCase{"stored_row_with_rights", false, true, true, true, true, true},
                      EditableCase{"added_row_without_rights", false, false, false, false, true, true}),
    [](const auto& info) { return info.param.name; });

// A value row shares the editor's width as its fields weigh (the value twice a
// price) while they fit, and goes on below when they do not; the remove
// button stays beside the field before it.
struct RowWidthCase {
  const char* name;
  int width;
  bool oneLine;
};
class VariationRowWidth : public UiTest, public ::testing::WithParamInterface<RowWidthCase> {};

TEST_P(VariationRowWidth, fields_share_the_width_and_wrap_within_it) {
  const RowWidthCase& c = GetParam();
  Model m;
  m.groups.push_back(Group::empty());
  auto* holder = new QWidget;
  auto* editor = new VariationEditor(&m, VariationEditor::Options{true, QStringLiteral("упак"), true, true, true}, holder);
  show(holder);
  // The holder has no layout, so this size stays as set. The height asked for this width leaves
  // room for the further lines when the fields wrap.
  editor->setGeometry(0, 0, c.width, editor->heightForWidth(c.width));
  drainEvents();
  // Fields may sit in nested widgets, so their places are mapped into the editor's coordinates
  // before they are compared.
  auto box = [&](const char* name) {
    auto* e = editor->findChild<QLineEdit*>(QString::fromLatin1(name));
    return QRect(e->mapTo(editor, QPoint(0, 0)), e->size());
  };
  const QRect value = box("varValue"), price = box("varPrice"), stock = box("varStock");
  auto* cross = editor->findChild<QWidget*>(QStringLiteral("varRemoveValue"));
  const QRect remove(cross->mapTo(editor, QPoint(0, 0)), cross->size());
  // The point at width() is one past the last pixel, so it may equal the editor's width: at 280 a
  // field may end on pixel 279.
  for (QWidget* w : editor->findChildren<QWidget*>()) {
    if (w->isVisibleTo(editor)) {
      EXPECT_LE(w->mapTo(editor, QPoint(w->width(), 0)).x(), c.width) << w->objectName().toStdString();
    }
  }
  // One line means equal tops for all three fields; in the narrow editor it is enough that one of
  // them differs.
  EXPECT_EQ(value.top() == price.top() && price.top() == stock.top(), c.oneLine);
  if (c.oneLine) {
    EXPECT_NEAR(value.width(), 2 * price.width(), 2);
  }
  // The button's centre has to lie within the height of the stock field, so when the fields wrap
  // it must follow that field to its line.
  EXPECT_TRUE(remove.center().y() > stock.top() && remove.center().y() < stock.bottom());
  EXPECT_GE(remove.left(), stock.right());
}

INSTANTIATE_TEST_SUITE_P(Variations, VariationRowWidth,
                         ::testing::Values(RowWidthCase{"wide", 560, true}, RowWidthCase{"narrow", 280, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
