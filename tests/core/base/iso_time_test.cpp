/*
 * Checks that the accepted date and time texts are read and written back in one form, UTC with
 * three decimals and a "Z". The table runs texts through normalize, while the later tests look at
 * format alone and at the separate fields that parse returns.
 */
#include "core/base/iso_time.h"

#include "tests/support/cases.h"

#include <gtest/gtest.h>

namespace {

struct IsoCase {
  const char* text;
  const char* normalized;  // nullptr: must not parse
};

class IsoParse : public ::testing::TestWithParam<IsoCase> {};

TEST_P(IsoParse, accepts_the_record_forms_and_writes_one_form) {
  const auto& c = GetParam();
  auto out = iso::normalize(QString::fromLatin1(c.text));
  if (!c.normalized) {
    // The message is built only when the check fails, which is when out holds a value, so reading
    // it here is valid.
    EXPECT_FALSE(out) << c.text << " -> " << out->toStdString();
  } else {
    ASSERT_TRUE(out) << c.text;
    EXPECT_EQ(out->toStdString(), c.normalized) << c.text;
  }
}

// An offset is taken off to reach UTC: 01:30 on 9 March at +05:00 becomes 20:30 on 8 March, and
// +03:00 can even move a stamp into the previous year. A text without a zone keeps its digits as
// UTC. Fields need their full width, real calendar values and ASCII digits, so "2025-3-8", 30
// February and full-width digits are refused.
INSTANTIATE_TEST_SUITE_P(
    Iso, IsoParse,
    ::testing::Values(
        IsoCase{"2025-03-08T20:30:05.120Z", "2025-03-08T20:30:05.120Z"},
        IsoCase{"2025-03-08T20:30:05Z", "2025-03-08T20:30:05.000Z"},
        IsoCase{"2025-03-08T20:30Z", "2025-03-08T20:30:00.000Z"},
        IsoCase{"2025-03-08 20:30:05", "2025-03-08T20:30:05.000Z"},
        IsoCase{"2025-03-08", "2025-03-08T00:00:00.000Z"},
        IsoCase{"2025-03-08T20:30:05.123456Z", "2025-03-08T20:30:05.123Z"},
        IsoCase{"2025-03-08T20:30:05.5Z", "2025-03-08T20:30:05.500Z"},
        IsoCase{"2025-03-09T01:30:00+05:00", "2025-03-08T20:30:00.000Z"},
        IsoCase{"2025-03-09T01:30:00+0500", "2025-03-08T20:30:00.000Z"},
        IsoCase{"2025-03-08T18:30:00-02", "2025-03-08T20:30:00.000Z"},
        IsoCase{"2025-01-01T01:00:00+03:00", "2024-12-31T22:00:00.000Z"},
        IsoCase{"", nullptr}, IsoCase{"abc", nullptr}, IsoCase{"2025-3-8", nullptr},
        IsoCase{"25-03-08", nullptr}, IsoCase{"2025-02-30", nullptr}, IsoCase{"2025-13-01", nullptr},
        IsoCase{"2025-03-08T25:00", nullptr}, IsoCase{"2025-03-08T20", nullptr},
        IsoCase{"2025-03-08T20:30:05.Z", nullptr}, IsoCase{"2025-03-08T20:30:05Zjunk", nullptr},
        IsoCase{"2025-03-08X20:30", nullptr}, IsoCase{"２０２５-03-08", nullptr}), CaseIndexName());

TEST(Iso, format_always_has_milliseconds_and_z) {
  const QDateTime t = QDateTime(QDate(2025, 3, 8), QTime(20, 30, 5), Qt::UTC);
  EXPECT_EQ(iso::format(t), QStringLiteral("2025-03-08T20:30:05.000Z"));
  // An instant given in another spec is written in UTC.
  const QDateTime east(QDate(2025, 3, 9), QTime(1, 30, 5, 7), Qt::OffsetFromUTC, 5 * 3600);
  EXPECT_EQ(iso::format(east), QStringLiteral("2025-03-08T20:30:05.007Z"));
}

TEST(Iso, written_stamps_sort_as_text_in_time_order) {
  const QDateTime a(QDate(2025, 3, 8), QTime(9, 59, 59, 999), Qt::UTC);
  // One millisecond carries 09:59:59.999 over to 10:00:00.000. Text order matches time order only
  // because each field is padded to a fixed width; an hour written as "9" would sort after "10".
  const QDateTime b = a.addMSecs(1);
  EXPECT_LT(iso::format(a), iso::format(b));
  EXPECT_EQ(iso::format(a).left(19), QStringLiteral("2025-03-08T09:59:59"));
}

TEST(Iso, parts_tell_whether_a_zone_was_given) {
  auto withZone = iso::parse(u"2025-03-08T20:30:00Z");
  auto without = iso::parse(u"2025-03-08T20:30:00");
  ASSERT_TRUE(withZone && without);
  EXPECT_TRUE(withZone->hasZone);
  EXPECT_FALSE(without->hasZone);
  auto dateOnly = iso::parse(u"2025-03-08");
  ASSERT_TRUE(dateOnly);
  // A bare date still gives a valid midnight, so hasTime is the only way to tell it from a text
  // that says 00:00.
  EXPECT_FALSE(dateOnly->hasTime);
  EXPECT_EQ(dateOnly->time, QTime(0, 0));
}

}  // namespace
