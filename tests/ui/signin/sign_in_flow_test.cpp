// The sign-in flow's own rules, without a server: keys, countries, the
// error table and the wait of a refused code request.
#include "core/base/prefs.h"
#include "tests/ui/ui_fixture.h"
#include "ui/signin/sign_in_flow.h"

#include <gtest/gtest.h>

namespace {

// Drives SignInFlow objects directly, with no window. Keys go in through key(), next() and back()
// move between steps, and phone(), entry(), step() and error() show the outcome. The flow shares
// its state with later ones through preferences: dial, dialIso and lastPhone are read when a flow
// is built, so a test stores them first, and next() writes the number once it is accepted. The
// static helpers toInt() and err() and the choice of country by dial code are checked from tables
// of cases.
class FlowTest : public UiTest {};

struct ToIntCase {
  const char* name;
  Json value;
  int result;
};

// Takes its parameter through WithParamInterface, because TestWithParam would bring in a second
// testing::Test base beside the fixture's own.
class FlowToInt : public FlowTest, public ::testing::WithParamInterface<ToIntCase> {};

TEST_P(FlowToInt, reads_a_retry_after_or_takes_30) { EXPECT_EQ(SignInFlow::toInt(GetParam().value), GetParam().result); }

// Whole numbers pass, as a number or as text, and the sign is kept: -5 stays -5 and is not
// replaced by 30. A fraction is not rounded; 12.5 gives 30 in both forms, as do a word and null.
INSTANTIATE_TEST_SUITE_P(Flow, FlowToInt,
                         ::testing::Values(ToIntCase{"integer", Json(40), 40}, ToIntCase{"text", Json("25"), 25},
                                           ToIntCase{"negative", Json(-5), -5}, ToIntCase{"real", Json(12.5), 30},
                                           ToIntCase{"word", Json("soon"), 30}, ToIntCase{"null", Json(), 30},
                                           ToIntCase{"real_text", Json("12.5"), 30}),
                         [](const auto& info) { return info.param.name; });

struct ErrCase {
  const char* code;
  const char* message;
};

class FlowErr : public FlowTest, public ::testing::WithParamInterface<ErrCase> {};

TEST_P(FlowErr, turns_a_code_into_its_message) {
  EXPECT_EQ(SignInFlow::err(QString::fromLatin1(GetParam().code)), QString::fromUtf8(GetParam().message));
}

// Several codes share one message: wrong, wrong_password and wrong_pin read the same, as do
// attempts and rate. http_502 shows the general message with the code in brackets. The codes
// double as test names, so a new one must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Flow, FlowErr,
    ::testing::Values(ErrCase{"bad_phone", "Проверьте номер телефона"}, ErrCase{"wrong", "Неверно. Попробуйте ещё раз."},
                      ErrCase{"wrong_password", "Неверно. Попробуйте ещё раз."},
                      ErrCase{"wrong_pin", "Неверно. Попробуйте ещё раз."},
                      ErrCase{"expired", "Код устарел. Запросите новый."},
                      ErrCase{"attempts", "Слишком много попыток. Подождите немного."},
                      ErrCase{"rate", "Слишком много попыток. Подождите немного."},
                      ErrCase{"blocked", "Аккаунт заблокирован. Напишите в поддержку."},
                      ErrCase{"staff_not_found", "Сотрудник с таким номером не найден"},
                      ErrCase{"pin_not_synced",
                              "ПИН ещё не дошёл до сервера. Попросите владельца открыть приложение Tarvell."},
                      ErrCase{"not_found", "Аккаунт не найден"}, ErrCase{"no_password", "Пароль не задан. Войдите по SMS."},
                      ErrCase{"offline", "Нет связи с интернетом"},
                      ErrCase{"tech_works", "Идут технические работы. Попробуйте позже."},
                      ErrCase{"zone_off", "Вход из этой страны недоступен"},
                      ErrCase{"no_shop", "Нет доступа к магазину"}, ErrCase{"http_502", "Не удалось войти (http_502)"}),
    [](const auto& info) { return std::string(info.param.code); });

// Length is checked before a key is added, not after. Eleven characters leave room, so "00" goes
// in whole and makes 13; the next "5" is refused, and "<" takes off one character, leaving 12. The
// dot never counts as part of a phone.
TEST_F(FlowTest, the_phone_takes_12_characters_and_00_may_pass_them) {
  SignInFlow f;
  for (const char* k : {"9", "0", "0", "0", "0", "0", "0", "0", "0", "1", "2"}) f.key(QString::fromLatin1(k));
  EXPECT_EQ(f.phone().size(), 11);
  f.key(QStringLiteral("."));
  EXPECT_EQ(f.phone().size(), 11);
  f.key(QStringLiteral("00"));
  EXPECT_EQ(f.phone(), QStringLiteral("9000000001200"));
  f.key(QStringLiteral("5"));
  EXPECT_EQ(f.phone().size(), 13);
  f.key(QStringLiteral("<"));
  EXPECT_EQ(f.phone(), QStringLiteral("900000000120"));
}

// Six digits get through in the staff test below, five do not. The refusal comes before anything
// is sent or saved, so the flow is not busy and a mistyped number does not come back at the next
// start.
TEST_F(FlowTest, five_digits_are_too_few_and_nothing_is_stored) {
  SignInFlow f;
  for (const char* k : {"9", "0", "0", "0", "0"}) f.key(QString::fromLatin1(k));
  f.next();
  EXPECT_EQ(f.error(), QStringLiteral("Проверьте номер телефона"));
  EXPECT_FALSE(f.busy());
  EXPECT_FALSE(Prefs::getText(QStringLiteral("lastPhone")).has_value());
  EXPECT_FALSE(Prefs::getText(QStringLiteral("dial")).has_value());
}

// For staff, next() reaches the PIN at once, with no request to wait for, and stores the number
// with the default dial code +992. The dot is no PIN key, so "123." leaves "123". Going back
// empties the entry, so an old PIN is not continued later.
TEST_F(FlowTest, the_staff_way_goes_to_the_pin_and_the_pin_takes_five_digits) {
  SignInFlow f;
  f.toggleStaff();
  for (const char* k : {"9", "0", "0", "0", "0", "0"}) f.key(QString::fromLatin1(k));
  f.next();
  ASSERT_EQ(f.step(), SignInFlow::Step::Pin);
  EXPECT_EQ(Prefs::getText(QStringLiteral("lastPhone")), QStringLiteral("900000"));
  EXPECT_EQ(Prefs::getText(QStringLiteral("dial")), QStringLiteral("+992"));
  for (const char* k : {"1", "2", "3", "."}) f.key(QString::fromLatin1(k));
  EXPECT_EQ(f.entry(), QStringLiteral("123"));
  f.back();
  EXPECT_EQ(f.step(), SignInFlow::Step::Phone);
  EXPECT_EQ(f.entry(), QString());
}

struct DialCase {
  const char* name;
  const char* startIso;
  const char* dial;
  const char* iso;
};

class FlowDial : public FlowTest, public ::testing::WithParamInterface<DialCase> {};

// Several countries can share a dial code. RU already has +7 and stays; TJ does not, so +7 leads
// to KZ; +49 leads to TJ, whatever the country was before.
TEST_P(FlowDial, keeps_the_country_when_it_has_the_dial_code) {
  SignInFlow f;
  f.chooseCountry(QString::fromLatin1(GetParam().startIso));
  f.setDial(QString::fromLatin1(GetParam().dial));
  EXPECT_EQ(f.iso().toStdString(), GetParam().iso);
}

INSTANTIATE_TEST_SUITE_P(Flow, FlowDial,
                         ::testing::Values(DialCase{"russia_keeps_plus7", "RU", "+7", "RU"},
                                           DialCase{"plus7_from_elsewhere_is_kazakhstan", "TJ", "+7", "KZ"},
                                           DialCase{"unknown_dial_is_tajikistan", "US", "+49", "TJ"}),
                         [](const auto& info) { return info.param.name; });

// The dial alone cannot tell RU from KZ, so +7 gives KZ until dialIso says RU. A new flow is built
// after each change to the preferences, as the country is settled at construction. numKey() is the
// dial and the phone joined.
TEST_F(FlowTest, the_country_comes_from_the_stored_iso_then_the_dial) {
  Prefs::set(QStringLiteral("dial"), QStringLiteral("+7"));
  EXPECT_EQ(SignInFlow().iso(), QStringLiteral("KZ"));
  Prefs::set(QStringLiteral("dialIso"), QStringLiteral("RU"));
  Prefs::set(QStringLiteral("lastPhone"), QStringLiteral("9161234567"));
  SignInFlow f;
  EXPECT_EQ(f.iso(), QStringLiteral("RU"));
  EXPECT_EQ(f.dial(), QStringLiteral("+7"));
  EXPECT_EQ(f.numKey(), QStringLiteral("+79161234567"));
}

// Of four stored entries the string and the number 7 are passed over, leaving two.
TEST_F(FlowTest, recents_skip_what_is_not_a_sign_in_and_forget_drops_the_number) {
  Prefs::set(QStringLiteral("recents"),
             Json::array({Json{{"dial", "+992"}, {"phone", "900000001"}, {"staff", false}, {"name", "A"}}, Json("junk"), 7,
                          Json{{"dial", "+992"}, {"phone", "900000002"}, {"staff", true}, {"name", "B"}}}));
  ASSERT_EQ(SignInFlow::recents().size(), 2u);
  SignInFlow f;
  // Dial and phone are enough to name the entry; staff and name may be left out.
  f.forget(Json{{"dial", "+992"}, {"phone", "900000001"}});
  const auto left = SignInFlow::recents();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["name"], "B");
}

// A recent entry carries a dial but no country, so +7 on a fresh flow gives KZ. No next() is
// needed to reach the PIN.
TEST_F(FlowTest, a_staff_recent_goes_straight_to_the_pin) {
  SignInFlow f;
  f.quick(Json{{"dial", "+7"}, {"phone", "9161234567"}, {"staff", true}, {"name", "B"}});
  EXPECT_EQ(f.step(), SignInFlow::Step::Pin);
  EXPECT_EQ(f.iso(), QStringLiteral("KZ"));
  EXPECT_TRUE(f.staff());
}

}  // namespace
