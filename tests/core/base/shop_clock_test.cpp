/*
 * Checks the shop's clock, which adds an offset to the device clock and shows the result in the
 * shop's zone. Wall times here are QDateTime values marked as UTC whose fields hold the shop's
 * local date and time, so they can be compared field by field but are not true instants. wall and
 * toUtc convert between the two. Offset and zone are static, so each test sets the ones it relies
 * on.
 */
#include "core/base/shop_clock.h"

#include "tests/support/fake_time.h"
#include "tests/support/home_test.h"

#include "tests/support/cases.h"

#include <gtest/gtest.h>

namespace {

class ShopClockTest : public HomeTest {};

// Builds both real instants and wall times; which of the two a value is depends on where it is
// used.
QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0, int ms = 0) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

TEST_F(ShopClockTest, offset_within_five_seconds_counts_as_zero) {
  struct Case {
    qint64 in, kept;
  };
  // The limit is inclusive: 5000 becomes 0, while 5001 is kept whole and not cut down to the 1 ms
  // past the limit.
  for (auto c : {Case{5000, 0}, Case{-5000, 0}, Case{5001, 5001}, Case{-5001, -5001}, Case{0, 0}, Case{3600000, 3600000}}) {
    ShopClock::setOffsetMs(c.in);
    EXPECT_EQ(ShopClock::offsetMs(), c.kept) << c.in;
  }
}

TEST_F(ShopClockTest, now_is_the_device_clock_plus_the_offset) {
  FakeTime time(utc(2025, 3, 8, 12, 0));
  // 90000 ms is a minute and a half, so 12:00 becomes 12:01:30, and Dushanbe at +5 hours shows
  // 17:01:30.
  ShopClock::setOffsetMs(90000);
  EXPECT_EQ(ShopClock::nowUtc(), utc(2025, 3, 8, 12, 1, 30));
  ShopClock::setZone("Asia/Dushanbe");
  EXPECT_EQ(ShopClock::now(), utc(2025, 3, 8, 17, 1, 30));
}

struct ZoneCase {
  const char* zone;
  QDateTime instant;
  QDateTime wall;
};

class ShopClockZones : public HomeTest, public ::testing::WithParamInterface<ZoneCase> {};

TEST_P(ShopClockZones, converts_instants_to_wall_time_and_back) {
  const auto& c = GetParam();
  ShopClock::setZone(c.zone);
  EXPECT_EQ(ShopClock::wall(c.instant), c.wall) << c.zone;
  EXPECT_EQ(ShopClock::toUtc(c.wall), c.instant) << c.zone;
}

// The Berlin offset grows from one hour to two at 01:00 UTC on 30 March, so 00:30 shows as 01:30
// but 01:30 shows as 03:30. Each wall time here occurs exactly once. One inside the repeated
// autumn hour, such as 02:30 on 26 October, belongs to two instants and could not be tested both
// ways.
INSTANTIATE_TEST_SUITE_P(
    ShopClock, ShopClockZones,
    ::testing::Values(
        ZoneCase{"Asia/Dushanbe", utc(2025, 3, 8, 20, 30), utc(2025, 3, 9, 1, 30)},
        ZoneCase{"Asia/Dushanbe", utc(2025, 3, 8, 20, 30, 5, 120), utc(2025, 3, 9, 1, 30, 5, 120)},
        // Before and after the European spring change (last Sunday of March).
        ZoneCase{"Europe/Berlin", utc(2025, 3, 30, 0, 30), utc(2025, 3, 30, 1, 30)},
        ZoneCase{"Europe/Berlin", utc(2025, 3, 30, 1, 30), utc(2025, 3, 30, 3, 30)},
        // And around the autumn change.
        ZoneCase{"Europe/Berlin", utc(2025, 10, 25, 23, 30), utc(2025, 10, 26, 1, 30)},
        ZoneCase{"Europe/Berlin", utc(2025, 10, 26, 2, 30), utc(2025, 10, 26, 3, 30)},
        ZoneCase{"America/New_York", utc(2025, 7, 1, 3, 0), utc(2025, 6, 30, 23, 0)},
        ZoneCase{"America/New_York", utc(2025, 1, 1, 3, 0), utc(2024, 12, 31, 22, 0)},
        ZoneCase{"Asia/Kolkata", utc(2025, 1, 1, 0, 0), utc(2025, 1, 1, 5, 30)}), CaseIndexName());

TEST_F(ShopClockTest, zone_names_are_trimmed_and_repeats_change_nothing) {
  ShopClock::setZone("  Asia/Dushanbe ");
  EXPECT_EQ(ShopClock::zoneName(), QStringLiteral("Asia/Dushanbe"));
  ASSERT_TRUE(ShopClock::zone());
  EXPECT_TRUE(ShopClock::tzReady());
  ShopClock::setZone("Asia/Dushanbe");
  EXPECT_EQ(ShopClock::wall(utc(2025, 3, 8, 20, 30)), utc(2025, 3, 9, 1, 30));
}

TEST_F(ShopClockTest, unknown_or_empty_zone_falls_back_to_device_time) {
  const QDateTime t = utc(2025, 3, 8, 20, 30);
  const QDateTime local = t.toLocalTime();
  // Copies the device's local date and time into a value marked as UTC, the same form that wall
  // returns, so the test holds in whatever zone the machine runs.
  const QDateTime deviceWall(local.date(), local.time(), Qt::UTC);

  ShopClock::setZone("Mars/Olympus");
  EXPECT_FALSE(ShopClock::zone());
  // The name is kept as given even though no zone was found, so zone, not zoneName, tells whether
  // one is in use.
  EXPECT_EQ(ShopClock::zoneName(), QStringLiteral("Mars/Olympus"));
  EXPECT_EQ(ShopClock::wall(t), deviceWall);

  // A known zone is set first, so the empty name has to clear it and not merely leave things as
  // they were.
  ShopClock::setZone("Asia/Dushanbe");
  ShopClock::setZone("");
  EXPECT_FALSE(ShopClock::zone());
  EXPECT_EQ(ShopClock::wall(t), deviceWall);
  EXPECT_EQ(ShopClock::toUtc(deviceWall), t);
}

TEST_F(ShopClockTest, parse_converts_zoned_texts_and_keeps_zoneless_fields) {
  ShopClock::setZone("Asia/Dushanbe");
  auto zoned = ShopClock::parse(QStringLiteral("2025-03-08T20:30:00.000Z"));
  auto plain = ShopClock::parse(QStringLiteral("2025-03-08T20:30:00.000"));
  ASSERT_TRUE(zoned && plain);
  EXPECT_EQ(*zoned, utc(2025, 3, 9, 1, 30));
  EXPECT_EQ(*plain, utc(2025, 3, 8, 20, 30));
  // Both texts carry the same digits. Only the one with "Z" is shifted to Dushanbe time, which
  // makes the difference five hours.
  EXPECT_EQ(plain->secsTo(*zoned), 5 * 3600);

  auto day = ShopClock::parse(Json("2025-12-31"));
  ASSERT_TRUE(day);
  // A date without a zone is not shifted, so it stays at midnight of the same day.
  EXPECT_EQ(*day, utc(2025, 12, 31, 0, 0));

  EXPECT_FALSE(ShopClock::parse(Json()));
  EXPECT_FALSE(ShopClock::parse(QStringLiteral("вчера")));
}

}  // namespace
