/*
 * Checks which season applies on a given day and which accent it brings. Season::at works from a
 * date and the shop's settings alone, while current and accentNow also depend on the clock, the
 * shop's zone and the preferences of the device. Tests of the latter therefore fix the time with
 * FakeTime and, where a date is close to a border, set the zone first. Skipping an accent and
 * switching seasons off are both kept in preferences.
 */
#include "core/look/season.h"

#include "core/base/prefs.h"
#include "core/base/shop_clock.h"
#include "tests/support/fake_time.h"
#include "tests/support/cases.h"
#include "tests/support/home_test.h"

#include <gtest/gtest.h>

namespace {

struct DayCase {
  const char* date;
  const char* settings;
  const char* season;  // "" for none
};

class SeasonAt : public ::testing::TestWithParam<DayCase> {};

TEST_P(SeasonAt, picks_the_first_matching_season_of_the_shop_date) {
  const auto& c = GetParam();
  const QDate d = QDate::fromString(QString::fromLatin1(c.date), Qt::ISODate);
  // A mistyped date in the table would otherwise pass for a day without a season.
  ASSERT_TRUE(d.isValid());
  auto s = Season::at(d, Json::parse(c.settings));
  EXPECT_EQ(s ? s->id.toStdString() : std::string(), c.season) << c.date << " " << c.settings;
}

// Rows sit on both sides of a border, so first and last days are included. With a start of 9
// February the season runs from the 7th to the 12th, two days before to three days after. In 2030
// Ramadan overlaps the new year on 4 January and wins. Settings of the wrong shape, such as a text
// for season_off or "2027-2-9", are ignored.
INSTANTIATE_TEST_SUITE_P(
    Season, SeasonAt,
    ::testing::Values(
        DayCase{"2027-03-05", "{}", ""}, DayCase{"2027-03-06", "{}", "march8"}, DayCase{"2027-03-09", "{}", "march8"},
        DayCase{"2027-03-10", "{}", ""}, DayCase{"2026-12-26", "{}", ""}, DayCase{"2026-12-27", "{}", "newyear"},
        DayCase{"2027-01-06", "{}", "newyear"}, DayCase{"2027-01-07", "{}", ""},
        DayCase{"2027-02-05", "{}", ""}, DayCase{"2027-02-06", "{}", "ramadan"}, DayCase{"2027-02-11", "{}", "ramadan"},
        DayCase{"2027-02-12", "{}", ""}, DayCase{"2030-12-28", "{}", "ramadan"}, DayCase{"2030-01-04", "{}", "ramadan"},
        DayCase{"2030-01-03", "{}", "newyear"},
        // The shop's own Ramadan start replaces the built-in one of that year.
        DayCase{"2027-02-06", R"({"season_ramadan":"2027-02-09T00:00:00"})", ""},
        DayCase{"2027-02-07", R"({"season_ramadan":"2027-02-09T00:00:00"})", "ramadan"},
        DayCase{"2027-02-12", R"({"season_ramadan":"2027-02-09T00:00:00"})", "ramadan"},
        DayCase{"2027-02-13", R"({"season_ramadan":["2027-02-09"]})", ""},
        DayCase{"2027-02-06", R"({"season_ramadan":"2027-2-9"})", "ramadan"},
        DayCase{"2027-01-01", R"({"season_off":["newyear"]})", ""},
        DayCase{"2027-01-01", R"({"season_off":"newyear"})", "newyear"},
        DayCase{"2027-03-07", R"({"season_on":false})", ""}, DayCase{"2027-03-07", R"({"season_on":"no"})", "march8"}),
    CaseIndexName());

class SeasonTest : public HomeTest {};

TEST_F(SeasonTest, new_year_stamp_covers_both_sides_of_the_year_change) {
  // The stamp takes the year in which the season began, so 6 January 2027 still belongs to 2026
  // and a choice made in December holds to the end.
  EXPECT_EQ(Season::_stamp(Season::newyear(), QDate(2026, 12, 27)), QStringLiteral("newyear:2026"));
  EXPECT_EQ(Season::_stamp(Season::newyear(), QDate(2027, 1, 6)), QStringLiteral("newyear:2026"));
  EXPECT_EQ(Season::_stamp(Season::march8(), QDate(2027, 3, 7)), QStringLiteral("march8:2027"));
}

TEST_F(SeasonTest, keeping_own_accent_hides_the_season_accent_until_the_next_season) {
  loadPrefs();
  // The fake clock lasts as long as this object, so it stays in scope for the whole test.
  FakeTime time(QDateTime(QDate(2027, 3, 7), QTime(10, 0), Qt::UTC));
  ShopClock::setZone("UTC");
  const Json settings = Json::object();
  EXPECT_EQ(Season::accentNow(settings), QStringLiteral("sakura"));
  Season::keepOwnAccent(settings);
  EXPECT_EQ(Prefs::getText("seasonSkip"), QStringLiteral("march8:2027"));
  EXPECT_FALSE(Season::accentNow(settings));
  ASSERT_TRUE(Season::current(settings));  // the season itself still shows
  time.setNow(QDateTime(QDate(2027, 12, 28), QTime(10, 0), Qt::UTC));
  // The stored stamp is that of 8 March and no longer matches, so the new season's accent shows
  // without any reset.
  EXPECT_EQ(Season::accentNow(settings), QStringLiteral("ruby"));
}

TEST_F(SeasonTest, device_switch_turns_every_season_off) {
  loadPrefs();
  FakeTime time(QDateTime(QDate(2027, 3, 7), QTime(10, 0), Qt::UTC));
  Season::setUserOn(false);
  // The preference is stored in the negative: switching seasons off writes true.
  EXPECT_EQ(Prefs::getBool("seasonOff"), true);
  EXPECT_FALSE(Season::current(Json::object()));
  EXPECT_FALSE(Season::accentNow(Json::object()));
  Season::setUserOn(true);
  EXPECT_FALSE(Prefs::getBool("seasonOff"));
  EXPECT_TRUE(Season::current(Json::object()));
}

TEST_F(SeasonTest, current_uses_the_shop_calendar_not_the_device_one) {
  // 5 March 20:00 UTC is already 6 March in Dushanbe (UTC+5).
  FakeTime time(QDateTime(QDate(2027, 3, 5), QTime(20, 0), Qt::UTC));
  ShopClock::setZone("Asia/Dushanbe");
  auto s = Season::current(Json::object());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->id, QStringLiteral("march8"));
}

}  // namespace
