// The bonus rule editor driven as an owner would: weekday chips, hours,
// dates, products, scope and bundle rows, and what "Сохранить" and "Отмена"
// give back.

#include "core/base/shop_clock.h"
#include "tests/ui/manage/manage_fixture.h"
#include "ui/kit/buttons.h"
#include "ui/kit/parts.h"
#include "ui/kit/switch_row.h"
#include "ui/manage/bonus_editor.h"

#include <QComboBox>
#include <QLineEdit>
#include <deque>
#include <gtest/gtest.h>

namespace {

// Holds how the editor ended. An empty rule alone is ambiguous, since a cancelled editor and one
// still open both leave it empty, so done tells the two apart.
struct Result {
  bool done = false;
  std::optional<Json> rule;
};

// Lets a test keep tapping widgets while the editor waits for its owner. The rule is stored before
// done is set, so done means the rule is final. The coroutine writes through out, which must
// therefore outlive it.
QCoro::Task<void> collect(QCoro::Task<std::optional<Json>> task, Result* out) {
  out->rule = co_await task;
  out->done = true;
}

// The product picker and date picker answer from these queues.
std::deque<std::optional<Json>> productAnswers;
std::optional<QDate> dateAnswer;
// The range and starting day fakeDate was last called with. SetUp does not clear them, so they
// mean something only after a test has opened the date picker itself.
QDate dateFirst, dateLast, dateInitial;

// Each call uses up one queued answer, so a test pushes the product before tapping the pick
// button. An empty queue answers with no product.
QCoro::Task<std::optional<Json>> fakeProduct(QWidget*) {
  std::optional<Json> a;
  if (!productAnswers.empty()) {
    a = productAnswers.front();
    productAnswers.pop_front();
  }
  co_return a;
}

QCoro::Task<std::optional<QDate>> fakeDate(QWidget*, QDate first, QDate last, QDate initial) {
  dateFirst = first;
  dateLast = last;
  dateInitial = initial;
  co_return dateAnswer;
}

class BonusEditorTest : public ManageTest {
 protected:
  void SetUp() override {
    ManageTest::SetUp();
    time_ = std::make_unique<FakeTime>(QDateTime(QDate(2026, 5, 20), QTime(9, 0), Qt::UTC));
    // The pickers are shared by the whole program, so TearDown has to put the real ones back for
    // later tests.
    bonus_editor::pickers() = {fakeProduct, fakeDate};
    productAnswers.clear();
    dateAnswer.reset();
    layers = show(new QWidget);
    // The two products cover both gift paths: cup has variations v1 and v2, tea has none. The
    // stored records are kept because the tests hand them out as picker answers.
    cup = *store().put(QStringLiteral("products"),
                       J(R"({"uuid":"cup","name":"Чашка","hasVariations":true,
                             "variations":[{"id":"v1","opt1":"Белая"},{"id":"v2","opt1":"Синяя"}]})"));
    tea = *store().put(QStringLiteral("products"), J(R"({"uuid":"tea","name":"Чай"})"));
    store().put(QStringLiteral("categories"), J(R"({"uuid":"c1","name":"Посуда"})"));
  }
  void TearDown() override {
    bonus_editor::resetPickers();
    ManageTest::TearDown();
    // The fake clock goes last, so the base teardown still runs on the fixed time.
    time_.reset();
  }
  // Opens the editor on a rule and returns while it is still waiting. The rule is also kept in
  // given, so a test can check afterwards that it was not changed.
  void edit(const char* rule) {
    given = J(rule);
    task = std::make_unique<QCoro::Task<void>>(collect(bonus_editor::editRule(layers->page(), given), &result));
    settle();
    ASSERT_TRUE(top());
  }
  void tapNamed(const char* name) {
    QWidget* w = find(name);
    ASSERT_TRUE(w) << name;
    tap(w);
    settle();
  }
  // Selecting the old text first makes the first typed character replace it. Going through key
  // presses rather than setText puts each character through the field's own input handling.
  void type(const char* field, const QString& text) {
    auto* e = find<QLineEdit>(field);
    ASSERT_TRUE(e) << field;
    e->setFocus();
    e->selectAll();
    QTest_type(e, text);
  }
  // Typing as the keyboard does, one character at a time.
  static void QTest_type(QLineEdit* e, const QString& text) {
    for (QChar c : text) pressKey(e, 0, Qt::NoModifier, QString(c));
  }
  // Expects the save to be accepted, and on a refusal prints the dialog's error as the reason. If
  // no rule came back the caller gets a default Json.
  Json save() {
    tapNamed("bonusSave");
    EXPECT_TRUE(result.done) << (find<Label>("bonusError") ? find<Label>("bonusError")->text().toStdString() : "");
    return result.rule.value_or(Json());
  }
  // Reads the chips in order, so index 0 is day 1, Monday. A chip that is not found counts as
  // unselected.
  std::vector<bool> days() {
    std::vector<bool> out;
    for (int d = 1; d <= 7; ++d) {
      auto* chip = find<Chip>(QStringLiteral("bonusDay%1").arg(d).toLatin1().constData());
      out.push_back(chip && chip->property("selected").toBool());
    }
    return out;
  }

  std::unique_ptr<FakeTime> time_;
  Json cup, tea, given;
  Result result;
  // Declared after result, so it is destroyed before the object its coroutine writes to.
  std::unique_ptr<QCoro::Task<void>> task;
};

TEST_F(BonusEditorTest, unselecting_monday_keeps_the_other_six_days) {
  edit(R"({"id":"r","kind":"scope_discount","pct":10})");
  EXPECT_EQ(days(), std::vector<bool>(7, true));
  // A rule without days starts with all seven lit. Tapping one takes away that day alone instead
  // of narrowing the rule to it, so 2 to 7 remain.
  tapNamed("bonusDay1");
  EXPECT_EQ(days(), (std::vector<bool>{false, true, true, true, true, true, true}));
  const Json saved = save();
  EXPECT_EQ(saved["days"], J("[2,3,4,5,6,7]"));
}

TEST_F(BonusEditorTest, unselecting_the_only_day_means_every_day) {
  edit(R"({"id":"r","kind":"scope_discount","pct":10,"days":[3]})");
  // Taking 3 out of [3] leaves no day, and an empty list stands for every day: all seven chips
  // light up and [] is saved.
  tapNamed("bonusDay3");
  EXPECT_EQ(days(), std::vector<bool>(7, true));
  const Json saved = save();
  EXPECT_EQ(saved["days"], Json::array());
}

TEST_F(BonusEditorTest, hours_are_saved_padded_and_letters_never_reach_them) {
  edit(R"({"id":"r","kind":"scope_discount","pct":10})");
  // The letter is dropped while typing, so "9:3a0" leaves "9:30" in the field. The leading zero is
  // added only in the saved rule, as "09:30".
  type("bonus_hf", QStringLiteral("9:3a0"));
  type("bonus_ht", QStringLiteral("18:00"));
  EXPECT_EQ(find<QLineEdit>("bonus_hf")->text(), QStringLiteral("9:30"));
  const Json saved = save();
  EXPECT_EQ(saved["hourFrom"], "09:30");
  EXPECT_EQ(saved["hourTo"], "18:00");
}

TEST_F(BonusEditorTest, a_failed_check_keeps_the_dialog_and_the_typed_text) {
  edit(R"({"id":"r","kind":"buy_get","scope":"all"})");
  // The missing gift quantity is what stops the first save, as filling it in is enough for the
  // second. The comma is a decimal mark, so the kept "2,5" is saved rounded up, as 3.
  type("bonus_buy", QStringLiteral("2,5"));
  tapNamed("bonusSave");
  EXPECT_FALSE(result.done);
  ASSERT_TRUE(find<Label>("bonusError"));
  EXPECT_EQ(find<Label>("bonusError")->text(), QStringLiteral("Укажите, сколько купить и сколько в подарок"));
  type("bonus_get", QStringLiteral("1"));
  const Json saved = save();
  EXPECT_EQ(saved["buyQty"], 3);
  EXPECT_EQ(saved["getQty"], 1);
}

TEST_F(BonusEditorTest, cancel_gives_nothing_and_leaves_the_rule_as_given) {
  edit(R"({"id":"r","kind":"spend_gift","days":[1,2],"minTotal":100})");
  const Json before = given;
  // Both a day and a gift are changed before cancelling, so the comparison with the copy shows
  // that edits do not reach the caller's rule.
  tapNamed("bonusDay1");
  productAnswers.push_back(cup);
  tapNamed("bonusPick_giftId");
  tapNamed("bonusCancel");
  EXPECT_TRUE(result.done);
  EXPECT_FALSE(result.rule);
  EXPECT_EQ(given, before);
}

TEST_F(BonusEditorTest, a_gift_with_variations_takes_the_first_and_the_chip_changes_it) {
  edit(R"({"id":"r","kind":"spend_gift","minTotal":100})");
  productAnswers.push_back(cup);
  tapNamed("bonusPick_giftId");
  EXPECT_EQ(find<Label>("bonusProduct_giftId")->text(), QStringLiteral("Чашка"));
  Json saved;
  {
    std::vector<Chip*> chips;
    // findChildren also returns hidden chips, so only those visible within the dialog are counted.
    for (Chip* c : top()->findChildren<Chip*>(QStringLiteral("bonusVariation")))
      if (c->isVisibleTo(top())) chips.push_back(c);
    ASSERT_EQ(chips.size(), 2u);
    tap(chips[1]);
    settle();
  }
  saved = save();
  EXPECT_EQ(saved["giftId"], "cup");
  EXPECT_EQ(saved["giftVariationId"], "v2");
}

TEST_F(BonusEditorTest, a_gift_without_variations_clears_the_variation) {
  edit(R"({"id":"r","kind":"spend_gift","giftId":"cup","giftVariationId":"v1"})");
  productAnswers.push_back(tea);
  tapNamed("bonusPick_giftId");
  const Json saved = save();
  EXPECT_EQ(saved["giftId"], "tea");
  // v1 belongs to cup, so keeping it would pair tea with a variation it does not have.
  EXPECT_TRUE(saved["giftVariationId"].is_null());
}

TEST_F(BonusEditorTest, changing_the_scope_forgets_the_chosen_category) {
  edit(R"({"id":"r","kind":"qty_discount","scope":"category","scopeId":"c1","minQty":2,"pct":5})");
  EXPECT_EQ(find<QComboBox>("bonusCategory")->currentText(), QStringLiteral("Посуда"));
  auto* seg = find<Seg>("bonusScope");
  ASSERT_TRUE(seg);
  // Segments count from 0, so this is the third one, the single product. The old "c1" must not
  // survive as a product id: the label asks for a product and saving is refused.
  tap(seg, seg->itemRect(2).center());
  settle();
  EXPECT_EQ(find<Label>("bonusProduct_scopeId")->text(), QStringLiteral("Выбрать товар"));
  tapNamed("bonusSave");
  EXPECT_FALSE(result.done);
  EXPECT_EQ(find<Label>("bonusError")->text(), QStringLiteral("Выберите категорию или товар"));
}

TEST_F(BonusEditorTest, a_cleared_date_comes_back_as_null) {
  edit(R"({"id":"r","kind":"scope_discount","pct":10,"from":"2025-03-07"})");
  EXPECT_EQ(find<Label>("bonusDate_from")->text(), QStringLiteral("07.03.2025"));
  tapNamed("bonusDateClear_from");
  EXPECT_EQ(find<Label>("bonusDate_from")->text(), QStringLiteral("Не задано"));
  const Json saved = save();
  // The key must be present and hold null; a rule that merely lacks it would not do.
  ASSERT_TRUE(saved.contains("from"));
  EXPECT_TRUE(saved["from"].is_null());
}

TEST_F(BonusEditorTest, the_date_picker_offers_last_year_through_five_years_ahead) {
  edit(R"({"id":"r","kind":"scope_discount","pct":10})");
  dateAnswer = QDate(2027, 3, 5);
  tapNamed("bonusDateTile_until");
  // The fake clock stands in 2026, so the range runs from 1 January 2025 to 1 January 2031. With
  // no date stored, the picker starts on today.
  EXPECT_EQ(dateFirst, QDate(2025, 1, 1));
  EXPECT_EQ(dateLast, QDate(2031, 1, 1));
  EXPECT_EQ(dateInitial, ShopClock::now().date());
  EXPECT_EQ(save()["until"], "2027-03-05");
}

TEST_F(BonusEditorTest, a_bundle_takes_each_product_once_and_at_most_six) {
  // Five items to begin with: tea is a repeat and leaves five, cup makes six, and the next product
  // no longer fits.
  edit(R"({"id":"r","kind":"bundle","items":["a","b","c","d","tea"]})");
  productAnswers.push_back(tea);  // already in
  tapNamed("bonusBundleAdd");
  productAnswers.push_back(cup);
  tapNamed("bonusBundleAdd");
  Json seventh = J(R"({"uuid":"g","name":"Ещё"})");
  productAnswers.push_back(seventh);
  tapNamed("bonusBundleAdd");
  type("bonus_value", QStringLiteral("500"));
  const Json saved = save();
  EXPECT_EQ(saved["items"], J(R"(["a","b","c","d","tea","cup"])"));
}

TEST_F(BonusEditorTest, stored_numbers_show_as_typed_texts) {
  // The rule has no trigger quantity, gift quantity or repeat flag, so this checks what the editor
  // shows for absent fields: 1, 1 and on.
  edit(R"({"id":"r","kind":"product_gift","triggerId":"tea","giftId":"cup","value":0})");
  EXPECT_EQ(find<QLineEdit>("bonus_trig")->text(), QStringLiteral("1"));
  EXPECT_EQ(find<QLineEdit>("bonus_giftQty")->text(), QStringLiteral("1"));
  EXPECT_TRUE(find<SwitchRow>("bonusRepeat")->isOn());
}

}  // namespace
