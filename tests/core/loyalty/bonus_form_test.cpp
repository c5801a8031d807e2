// What the bonus rule editor saves: the completed map and the message of the
// last failing check, from the working copy and the typed field texts.

#include "core/base/i18n.h"
#include "core/loyalty/bonus_form.h"
#include "core/loyalty/bonuses.h"
#include "tests/support/cases.h"

#include <gtest/gtest.h>

namespace {

// For literals that are known to parse; a malformed one fails at value() instead of yielding an
// empty map.
Json J(const char* text) { return parseJson(text).value(); }

// The editor's fields start from the rule; typed texts replace some of them.
BonusFields typed(const Json& rule, const Json& texts) {
  BonusFields f = BonusForm::fieldsOf(rule);
  // The table points into the local f, so writing through a slot changes the fields that are
  // returned.
  const std::pair<const char*, QString*> fieldSlots[] = {
      {"title", &f.title}, {"min", &f.min},       {"value", &f.value}, {"pct", &f.pct},
      {"giftQty", &f.giftQty}, {"buy", &f.buy},   {"get", &f.get},     {"trig", &f.trig},
      {"minQty", &f.minQty}, {"nth", &f.nth},     {"hf", &f.hf},       {"ht", &f.ht}};
  // An empty text still replaces the field, which is how a row clears a value taken from the rule.
  // A key that is not in the table is passed over silently, so a misspelt one would leave the
  // field as it was.
  for (const auto& [key, slot] : fieldSlots)
    if (texts.contains(key)) *slot = QString::fromStdString(texts[key].get<std::string>());
  return f;
}

struct SaveCase {
  const char* name;
  const char* rule;
  const char* texts;
  // The message for the user in Russian, compared in full.
  const char* error;     // "" when the save passes
  const char* expected;  // keys whose saved values are checked
};

class BonusSave : public ::testing::TestWithParam<SaveCase> {
 protected:
  // With an empty dictionary the messages come out as their Russian source texts, whatever an
  // earlier test had loaded.
  void SetUp() override { I18n::setDictionary({}); }
};

TEST_P(BonusSave, saves_the_kinds_keys_or_shows_the_last_failing_check) {
  const SaveCase& c = GetParam();
  const Json rule = J(c.rule);
  const BonusSaved got = BonusForm::save(rule, typed(rule, J(c.texts)));
  // A missing error and an empty one compare alike here, so "" in the table stands for a save that
  // passed.
  EXPECT_EQ(got.error.value_or(QString()), QString::fromUtf8(c.error));
  const Json expected = J(c.expected);
  // Just the listed keys are compared, so "{}" checks the message alone. A failed save still
  // returns a rule, and some rows look at its values too.
  for (auto it = expected.begin(); it != expected.end(); ++it) {
    // An expected null also requires the key to be there, and reading a missing key from the const
    // map below is not allowed.
    ASSERT_TRUE(got.rule.contains(it.key())) << it.key();
    EXPECT_EQ(got.rule[it.key()], it.value()) << it.key() << " = " << got.rule[it.key()].dump();
    // 3 and 3.0 compare equal; the kind of number is part of what is saved.
    EXPECT_EQ(got.rule[it.key()].is_number_integer(), it.value().is_number_integer()) << it.key();
  }
}

// Checks run on after a failure and the last one wins. With both per_spend fields empty, 0 and 0
// fail both checks and the second message shows; with 1000 and empty the discount is still below
// the sum, so the first one stays. Decimal commas are accepted: "2,5" rounds to 3 and "2.4" to 2,
// while "1.2.3" reads as 0. Hours need a colon and get a leading zero, but their range is not
// checked, so "25:99" is stored.
INSTANTIATE_TEST_SUITE_P(
    BonusForm, BonusSave,
    ::testing::Values(
        SaveCase{"hours_are_padded", R"({"kind":"scope_discount","pct":10})", R"({"hf":"9:30","ht":"18:00"})", "",
                 R"({"hourFrom":"09:30","hourTo":"18:00"})"},
        SaveCase{"empty_hours_are_null", R"({"kind":"scope_discount","pct":10,"hourFrom":"10:00"})", R"({"hf":""})", "",
                 R"({"hourFrom":null,"hourTo":null})"},
        SaveCase{"hours_without_colon_fail", R"({"kind":"scope_discount","pct":10})", R"({"hf":"930"})",
                 "Часы — в виде 10:00", "{}"},
        SaveCase{"evening_to_midnight", R"({"kind":"scope_discount","pct":10})", R"({"hf":"18:00","ht":"24:00"})",
                 "", R"({"hourFrom":"18:00","hourTo":"24:00"})"},
        SaveCase{"hours_out_of_range_saved_unchanged", R"({"kind":"scope_discount","pct":10})",
                 R"({"hf":"25:99","ht":"9:75"})", "", R"({"hourFrom":"25:99","hourTo":"09:75"})"},
        SaveCase{"bad_hours_then_missing_gift_shows_the_gift", R"({"kind":"spend_gift"})", R"({"hf":"x"})",
                 "Выберите товар-подарок", "{}"},
        SaveCase{"buy_rounds_halves_away_from_zero", R"({"kind":"buy_get","scope":"all"})", R"({"buy":"2,5","get":"1"})",
                 "", R"({"buyQty":3,"getQty":1})"},
        SaveCase{"buy_rounds_down_below_half", R"({"kind":"buy_get"})", R"({"buy":"2.4","get":"1"})", "",
                 R"({"buyQty":2})"},
        SaveCase{"two_separators_read_as_zero", R"({"kind":"buy_get"})", R"({"buy":"1.2.3","get":"1"})",
                 "Укажите, сколько купить и сколько в подарок", R"({"buyQty":0})"},
        SaveCase{"empty_gift_qty_is_integer_one", R"({"kind":"spend_gift","giftId":"g"})", R"({"giftQty":"0"})", "",
                 R"({"giftQty":1,"minTotal":0.0})"},
        SaveCase{"product_gift_without_repeat_repeats", R"({"kind":"product_gift","triggerId":"t","giftId":"g"})", "{}",
                 "", R"({"repeat":true,"triggerQty":1.0,"giftQty":1.0})"},
        SaveCase{"product_gift_missing_both_names_the_gift", R"({"kind":"product_gift"})", "{}",
                 "Выберите товар-подарок", "{}"},
        SaveCase{"per_spend_both_empty_shows_the_second_check", R"({"kind":"per_spend"})", R"({"min":"","value":""})",
                 "Скидка должна быть меньше суммы", "{}"},
        SaveCase{"per_spend_without_discount", R"({"kind":"per_spend"})", R"({"min":"1000","value":""})",
                 "Укажите сумму и скидку", "{}"},
        SaveCase{"per_spend_equal", R"({"kind":"per_spend"})", R"({"min":"1000","value":"1000"})",
                 "Скидка должна быть меньше суммы", "{}"},
        SaveCase{"qty_both_empty_is_a_percent_fault", R"({"kind":"qty_discount","scope":"all"})", R"({"minQty":"","pct":""})",
                 "Скидка — от 1 до 100%", "{}"},
        SaveCase{"qty_category_without_id", R"({"kind":"qty_discount","scope":"category","scopeId":null})",
                 R"({"minQty":"","pct":""})", "Выберите категорию или товар", R"({"scopeId":null})"},
        SaveCase{"half_a_percent_passes", R"({"kind":"qty_discount"})", R"({"minQty":"3","pct":"0.5"})", "",
                 R"({"pct":0.5,"minQty":3.0})"},
        SaveCase{"a_hundred_percent_passes", R"({"kind":"qty_discount"})", R"({"minQty":"3","pct":"100"})", "", "{}"},
        SaveCase{"above_a_hundred_fails", R"({"kind":"qty_discount"})", R"({"minQty":"3","pct":"100.5"})",
                 "Скидка — от 1 до 100%", "{}"},
        SaveCase{"percent_discount_above_100", R"({"kind":"spend_discount","dkind":"pct"})", R"({"value":"150"})",
                 "Скидка — не больше 100%", "{}"},
        SaveCase{"amount_discount_above_100", R"({"kind":"spend_discount","dkind":"amount"})", R"({"value":"150"})", "",
                 R"({"dkind":"amount","value":150.0})"},
        SaveCase{"bundle_one_product_with_price", R"({"kind":"bundle","items":["a"]})", R"({"value":"100"})",
                 "Добавьте в комплект хотя бы два товара", "{}"},
        SaveCase{"bundle_one_product_no_price", R"({"kind":"bundle","items":["a"]})", R"({"value":""})",
                 "Укажите цену", "{}"},
        SaveCase{"special_price_is_product_scoped", R"({"kind":"special_price","scopeId":"p"})", R"({"value":"99"})", "",
                 R"({"scope":"product","value":99.0})"},
        SaveCase{"unknown_kind_saves_pct_unchecked", R"({"kind":"mystery","scope":"category"})", R"({"pct":""})", "",
                 R"({"pct":0.0})"},
        SaveCase{"loyal_nth_below_two", R"({"kind":"loyal_nth","dkind":"pct"})", R"({"nth":"1","value":"10"})",
                 "Каждая N-я — от 2", "{}"},
        SaveCase{"vip_without_total_and_value", R"({"kind":"vip"})", R"({"min":"","value":""})", "Укажите скидку", "{}"},
        SaveCase{"cleared_dates_stay_null", R"({"kind":"scope_discount","pct":5,"from":null,"until":null,"x":1})", "{}",
                 "", R"({"from":null,"until":null,"x":1})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BonusFormSave, an_unchanged_rule_comes_back_with_its_keys_as_reals) {
  I18n::setDictionary({});
  const Json rule = J(R"({"id":"r1","kind":"spend_discount","minTotal":500,"dkind":"pct","value":5,"active":true})");
  const BonusSaved got = BonusForm::save(rule, BonusForm::fieldsOf(rule));
  ASSERT_FALSE(got.error);
  // Comparing the dumped text also fixes key order and number kinds. Existing keys keep their
  // places, 500 becomes 500.0 and 5 becomes 5.0, and the keys the rule lacked are added at the
  // end.
  EXPECT_EQ(got.rule.dump(),
            R"({"id":"r1","kind":"spend_discount","minTotal":500.0,"dkind":"pct","value":5.0,"active":true,)"
            R"("title":"","hourFrom":null,"hourTo":null})");
  EXPECT_EQ(rule["minTotal"].is_number_integer(), true);  // the given map is untouched
}

struct HoursCase {
  const char* name;
  const char* time;  // the moment tested, in shop time
  bool active;
};

class BonusSavedHours : public ::testing::TestWithParam<HoursCase> {};

// An evening window that runs to midnight is saved as typed and applied by
// the engine with 24:00 read as 1440.
TEST_P(BonusSavedHours, an_evening_to_midnight_is_saved_and_applied) {
  I18n::setDictionary({});
  const Json rule = J(R"({"kind":"scope_discount","pct":10})");
  // The rule goes through the editor's save first, so the engine is tried on exactly what would be
  // stored.
  const BonusSaved got = BonusForm::save(rule, typed(rule, J(R"({"hf":"18:00","ht":"24:00"})")));
  ASSERT_FALSE(got.error) << got.error->toStdString();
  // 24 × 60 = 1440, one more than the last minute of the day, so the window can include 23:59.
  EXPECT_EQ(Bonuses::_min(textOf(got.rule["hourTo"])), 1440);
  const QDateTime at(QDate(2025, 3, 8), QTime::fromString(QString::fromLatin1(GetParam().time), QStringLiteral("HH:mm")),
                     Qt::UTC);
  EXPECT_EQ(Bonuses::activeNow(got.rule, false, at), GetParam().active);
}

// In minutes the window is 1080 to 1440. 17:59 is 1079 and falls outside, 23:59 is 1439 and falls
// inside, and midnight counts as 0 of the next day, so it is outside again.
INSTANTIATE_TEST_SUITE_P(BonusForm, BonusSavedHours,
                         ::testing::Values(HoursCase{"before_the_window", "17:59", false},
                                           HoursCase{"its_first_minute", "18:00", true},
                                           HoursCase{"its_last_minute", "23:59", true},
                                           HoursCase{"past_midnight", "00:00", false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NumberCase {
  // JSON source, so that a number, a quoted number and null can share one table.
  const char* stored;
  const char* text;
};

class BonusNumberText : public ::testing::TestWithParam<NumberCase> {};

TEST_P(BonusNumberText, stored_numbers_show_as_field_texts) {
  EXPECT_EQ(BonusForm::c(J(GetParam().stored)), QString::fromUtf8(GetParam().text));
}

// Zero, null and a quoted "5" leave the field empty. Fractions are cut to three digits, 0.1234 to
// 0.123, and thousands are not separated, so the text can be typed back as it stands.
INSTANTIATE_TEST_SUITE_P(BonusForm, BonusNumberText,
                         ::testing::Values(NumberCase{"0", ""}, NumberCase{"2.5", "2.5"}, NumberCase{"1000", "1000"},
                                           NumberCase{"0.1234", "0.123"}, NumberCase{"\"5\"", ""},
                                           NumberCase{"null", ""}, NumberCase{"12500.5", "12500.5"}),
                         CaseIndexName());

struct DayCase {
  const char* days;
  // Weekdays are numbered from 1 to 7.
  int day;
  bool on;
  const char* result;
};

class BonusDays : public ::testing::TestWithParam<DayCase> {};

TEST_P(BonusDays, weekday_chips_store_all_or_none_as_empty) {
  Json rule = Json::object();
  // The stored value may be null, empty or mixed, so it is put into the rule as parsed, without
  // being tidied first.
  rule["days"] = J(GetParam().days);
  EXPECT_EQ(BonusForm::toggleDay(rule, GetParam().day, GetParam().on), J(GetParam().result));
}

// Null and an empty list both mean all seven days, so switching off day 3 leaves the other six.
// Adding the missing day 6 completes the week and is stored as empty. Removing the last day also
// gives an empty list, which then reads as every day. In the last row the text "7" is taken as a
// number, the repeated 6 is merged and the result is sorted.
INSTANTIATE_TEST_SUITE_P(BonusForm, BonusDays,
                         ::testing::Values(DayCase{"null", 1, false, "[2,3,4,5,6,7]"},
                                           DayCase{"[]", 3, false, "[1,2,4,5,6,7]"},
                                           DayCase{"[5]", 5, false, "[]"},
                                           DayCase{"[1,2,3,4,5,7]", 6, true, "[]"},
                                           DayCase{"[6,\"7\",6]", 1, true, "[1,6,7]"}),
                         CaseIndexName());

}  // namespace
