/*
 * Checks the small helpers that format money, quantities, dates and ids, and those that read
 * numbers out of loose JSON values. The readers never fail: what they cannot read becomes 0.
 * Tables hold the edge cases, and the formatting ones compare exact text, including the narrow
 * blank and the true minus sign that money uses.
 */
#include "core/base/util.h"

#include <QSet>
#include <QRegularExpression>
#include "tests/support/cases.h"

#include <gtest/gtest.h>

namespace {

const QString kNnbsp = QString(QChar(0x202F));
const QString kMinus = QString(QChar(0x2212));

// Lets cases write the narrow blank (U+202F) as "_" and the minus sign (U+2212) as "~".
QString m(const char* s) {
  QString out = QString::fromUtf8(s);
  out.replace(QLatin1Char('_'), kNnbsp);
  out.replace(QLatin1Char('~'), kMinus);
  return out;
}

struct MoneyCase {
  double x;
  const char* symbol;
  const char* expected;  // "_" stands for U+202F, "~" for U+2212
};

class Money : public ::testing::TestWithParam<MoneyCase> {};

TEST_P(Money, formats_cents_only_when_nonzero) {
  const auto& c = GetParam();
  EXPECT_EQ(util::money(c.x, QString::fromUtf8(c.symbol)), m(c.expected)) << c.x;
}

// Rounding to cents comes before the choice of form: 0.004 becomes 0 and loses its decimals, and
// 999.995 becomes 1000 and gains a separator. A value below zero keeps its minus even when it
// rounds to zero, as -0.001 does, but -0.0 is not below zero and shows none. The last case
// overflows to infinity, which is shown as "0".
INSTANTIATE_TEST_SUITE_P(Util, Money,
                         ::testing::Values(MoneyCase{1234567.891, "", "1_234_567,89"}, MoneyCase{5, "", "5"},
                                           MoneyCase{5.5, "", "5,50"}, MoneyCase{0.05, "", "0,05"},
                                           MoneyCase{-1234.5, "", "~1_234,50"}, MoneyCase{1234.5, "$", "1_234,50 $"},
                                           MoneyCase{0, "", "0"}, MoneyCase{0.004, "", "0"},
                                           MoneyCase{999.995, "", "1_000"}, MoneyCase{-0.001, "", "~0"},
                                           MoneyCase{-0.0, "", "0"}, MoneyCase{999, "", "999"},
                                           MoneyCase{1000, "сом", "1_000 сом"}, MoneyCase{100000, "", "100_000"},
                                           MoneyCase{1e18, "", "1_000_000_000_000_000_000"},
                                           MoneyCase{1e300 * 1e300, "", "0"}), CaseIndexName());

TEST(Util, money_of_huge_values_is_exact_digits_without_overflow) {
  const QString s = util::money(1e30);
  // 1e30 has 31 digits, one followed by ten groups of three, hence ten separators. It is far
  // beyond 64-bit integers, so the digits cannot come from a cast to one.
  EXPECT_EQ(s.count(kNnbsp), 10);
  EXPECT_TRUE(s.startsWith(QLatin1String("1"))) << s.toStdString();
}

struct QtyCase {
  double q;
  const char* expected;
};

class QtyStr : public ::testing::TestWithParam<QtyCase> {};

TEST_P(QtyStr, uses_point_and_at_most_three_decimals) {
  EXPECT_EQ(util::qtyStr(GetParam().q), QString::fromLatin1(GetParam().expected)) << GetParam().q;
}

// Three decimals are rounded and trailing zeros dropped, so 0.1 + 0.2, stored as slightly more
// than 0.3, shows "0.3". Unlike money, a tiny negative quantity that rounds to zero shows no
// minus. Large values are written in full, never with an exponent.
INSTANTIATE_TEST_SUITE_P(Util, QtyStr,
                         ::testing::Values(QtyCase{3, "3"}, QtyCase{-2, "-2"}, QtyCase{0, "0"}, QtyCase{1.5, "1.5"},
                                           QtyCase{0.125, "0.125"}, QtyCase{2.25, "2.25"}, QtyCase{2.0004, "2"},
                                           QtyCase{1e-4, "0"}, QtyCase{-1e-4, "0"}, QtyCase{-1.5, "-1.5"},
                                           QtyCase{1234567, "1234567"}, QtyCase{0.1 + 0.2, "0.3"},
                                           QtyCase{1e20, "100000000000000000000"}), CaseIndexName());

struct ToICase {
  const char* name;
  Json v;
  int64_t expected;
};

class ToI : public ::testing::TestWithParam<ToICase> {};

TEST_P(ToI, reads_whole_integers_or_zero) { EXPECT_EQ(util::toI(GetParam().v), GetParam().expected); }

// A real is cut toward zero, but a text must be a whole integer, so 2.9 gives 2 while "2.5" gives
// 0. Out of range they differ too: a real is clamped to the nearest end, whereas
// "9223372036854775808", one past the maximum, gives 0.
INSTANTIATE_TEST_SUITE_P(
    Util, ToI,
    ::testing::Values(ToICase{"integer", Json(12), 12}, ToICase{"real_truncates_down", Json(2.9), 2},
                      ToICase{"negative_real_truncates_up", Json(-2.9), -2}, ToICase{"real_399", Json(3.99), 3},
                      ToICase{"spaces_around", Json(" 7 "), 7}, ToICase{"leading_zeros", Json("-0012"), -12},
                      ToICase{"plus_sign", Json("+5"), 5}, ToICase{"fraction_text", Json("2.5"), 0},
                      ToICase{"grouped_text", Json("1 000"), 0}, ToICase{"empty", Json(""), 0},
                      ToICase{"letters", Json("abc"), 0}, ToICase{"null", Json(), 0}, ToICase{"bool", Json(true), 0},
                      ToICase{"int64_max_text", Json("9223372036854775807"), 9223372036854775807LL},
                      ToICase{"overflowing_text", Json("9223372036854775808"), 0},
                      ToICase{"huge_real_clamps", Json(1e300), INT64_MAX},
                      ToICase{"huge_negative_real_clamps", Json(-1e300), INT64_MIN}),
    [](const auto& info) { return info.param.name; });

struct ToDCase {
  const char* name;
  Json v;
  double expected;
};

class ToD : public ::testing::TestWithParam<ToDCase> {};

TEST_P(ToD, reads_loose_decimals_or_zero) { EXPECT_DOUBLE_EQ(util::toD(GetParam().v), GetParam().expected); }

// A comma counts as the decimal point and plain spaces are ignored, so "1 234,5" reads as 1234.5.
// "1,234.5" then has two points and gives 0. The no-break space is not ignored, and a result too
// large for a double gives 0 and not infinity.
INSTANTIATE_TEST_SUITE_P(
    Util, ToD,
    ::testing::Values(ToDCase{"integer", Json(12), 12}, ToDCase{"real", Json(2.5), 2.5},
                      ToDCase{"decimal_comma", Json("12,5"), 12.5}, ToDCase{"spaces_and_comma", Json("1 234,5"), 1234.5},
                      ToDCase{"comma_then_point", Json("1,234.5"), 0}, ToDCase{"letters", Json("abc"), 0},
                      ToDCase{"null", Json(), 0}, ToDCase{"exponent", Json("1e3"), 1000},
                      ToDCase{"leading_point", Json(".5"), 0.5}, ToDCase{"negative", Json("-3,25"), -3.25},
                      ToDCase{"no_break_space", Json("1\u00a0234"), 0}, ToDCase{"bool", Json(true), 0},
                      ToDCase{"overflow", Json("1e400"), 0}, ToDCase{"hex_is_not_decimal", Json("0x10"), 0},
                      ToDCase{"inf_word", Json("inf"), 0}),
    [](const auto& info) { return info.param.name; });

TEST(Util, reads_texts_independent_of_the_c_locale) {
  // A comma-decimal locale must not change how the till reads numbers.
  const char* old = setlocale(LC_NUMERIC, nullptr);
  // The returned pointer belongs to the C library and a later setlocale may overwrite it, so the
  // name is copied before the locale changes.
  const std::string saved = old ? old : "C";
  // If this locale is not installed the call changes nothing, and the checks below run under the
  // previous one.
  setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_DOUBLE_EQ(util::toD(Json("1.5")), 1.5);
  EXPECT_EQ(util::qtyStr(1.5), QStringLiteral("1.5"));
  // The locale applies to the whole process, so it is put back for the tests that follow.
  setlocale(LC_NUMERIC, saved.c_str());
}

struct RoundCase {
  double x;
  double expected;
};

class Round2 : public ::testing::TestWithParam<RoundCase> {};

TEST_P(Round2, rounds_halves_away_from_zero_in_double) { EXPECT_DOUBLE_EQ(util::round2(GetParam().x), GetParam().expected); }

// 0.125 is exact in binary, so it is a true half and goes away from zero. 1.005 is stored a little
// below its written value and gives 1.0. 2.675 is stored a little low as well, but multiplied by
// 100 it lands on 267.5 and rounds up to 2.68, so changing the arithmetic can change these
// results.
INSTANTIATE_TEST_SUITE_P(Util, Round2,
                         ::testing::Values(RoundCase{0.125, 0.13}, RoundCase{-0.125, -0.13}, RoundCase{1.005, 1.0},
                                           RoundCase{2.675, 2.68}, RoundCase{10, 10}, RoundCase{0.1 + 0.2, 0.3}), CaseIndexName());

TEST(Util, uuid4_is_version_4_and_unique) {
  // The "4" opening the third group is the version, and the fourth group must start with 8, 9, a
  // or b, which marks the variant.
  static const QRegularExpression shape(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  QSet<QString> seen;
  for (int i = 0; i < 2000; ++i) {
    const QString u = util::uuid4();
    ASSERT_TRUE(shape.match(u).hasMatch()) << u.toStdString();
    seen.insert(u);
  }
  // The set drops duplicates, so one repeated id would leave fewer than 2000.
  EXPECT_EQ(seen.size(), 2000);
}

TEST(Util, date_and_time_use_the_values_own_fields) {
  const QDateTime d(QDate(2025, 1, 9), QTime(9, 7, 59), Qt::UTC);
  EXPECT_EQ(util::dateStr(d), QStringLiteral("09.01.2025"));
  // The 59 seconds are dropped, not rounded up to 09:08.
  EXPECT_EQ(util::timeStr(d), QStringLiteral("09:07"));
  // A local-time value is shown as it stands, never converted.
  const QDateTime local(QDate(2025, 3, 5), QTime(23, 30), Qt::LocalTime);
  EXPECT_EQ(util::dateStr(local), QStringLiteral("05.03.2025"));
  EXPECT_EQ(util::timeStr(local), QStringLiteral("23:30"));
}

TEST(Util, two_pads_to_two_characters) {
  EXPECT_EQ(util::two(5), QStringLiteral("05"));
  EXPECT_EQ(util::two(12), QStringLiteral("12"));
  // Padding only adds: a longer number is not cut.
  EXPECT_EQ(util::two(123), QStringLiteral("123"));
  EXPECT_EQ(util::two(0), QStringLiteral("00"));
}

}  // namespace
