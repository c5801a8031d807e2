// Closing names the shift the user saw: a shift closed on another till, with
// a new one opened by a sale meanwhile, is never closed in its place.

#include "core/sales/shifts.h"
#include "tests/core/sales/sales_fixture.h"

namespace {

class ShiftClose : public SalesTest {};

TEST_F(ShiftClose, closes_the_named_open_shift) {
  Rec open = Shifts::open(100.0);
  ASSERT_TRUE(open);
  Rec closed = Shifts::close(900, 900, records::uuidOf(*open));
  ASSERT_TRUE(closed);
  EXPECT_EQ(records::uuidOf(*closed), records::uuidOf(*open));
  EXPECT_FALSE(Shifts::current());
}

TEST_F(ShiftClose, refuses_when_the_open_shift_is_another_one) {
  Rec seen = Shifts::open(100.0);
  ASSERT_TRUE(seen);
  const QString seenId = records::uuidOf(*seen);
  // Another till closes it; the sync brings that here, and a sale opens a new one.
  ASSERT_TRUE(Shifts::close(100, 100));
  time().advance(async::ms(60000));
  Rec fresh = Shifts::open();
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(Shifts::close(5000, 0, seenId));
  Rec still = Shifts::current();
  ASSERT_TRUE(still);
  EXPECT_EQ(records::uuidOf(*still), records::uuidOf(*fresh));
  EXPECT_TRUE(member(*still, "countedCash").is_null());
}

TEST_F(ShiftClose, a_store_that_refuses_leaves_the_shift_open) {
  Rec open = Shifts::open(0.0);
  ASSERT_TRUE(open);
  failWritesOf("shifts");
  EXPECT_FALSE(Shifts::close(10, 10, records::uuidOf(*open)));
}

}  // namespace
