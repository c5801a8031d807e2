// Work the store does after opening a slice per turn of the event loop:
// a slice that stops on the clock gets a fixed amount done first, so a
// machine that takes the processor away slows the work down but never
// stalls it, and a small shop's orders are in memory before its first list.

#include "tests/core/store/store_fixture.h"

#include "core/base/iso_time.h"
#include "tests/support/slow_machine.h"

#include <algorithm>

namespace {

struct SliceCase {
  const char* name;
  int64_t orders;
  bool older;  // a file whose report table is filled anew after opening
  bool (Store::*ready)() const;
  int64_t readsPerOrder;  // rows read for each order
  int64_t atOpening;      // rows read at opening whatever the clock says
  int64_t perSlice;       // rows read per later slice whatever the clock says
};

class StoreSlices : public StoreTest, public ::testing::WithParamInterface<SliceCase> {};

TEST_P(StoreSlices, get_their_work_done_on_a_machine_that_takes_the_processor_away) {
  const SliceCase& c = GetParam();
  const QDateTime start(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
  ASSERT_TRUE(store->batch([&] {
    for (int64_t i = 0; i < c.orders; ++i) {
      Json o{{"createdAt", iso::format(start.addSecs(i * 60)).toStdString()},
             {"code", i + 1},
             {"clientName", "Клиент " + std::to_string(i % 70)},
             {"total", 10 + i % 9},
             {"items", Json::array({Json{{"productId", "p" + std::to_string(i % 13)}, {"name", "Хлеб"}, {"qty", 1},
                                         {"price", 10 + i % 9}}})}};
      if (!store->put("orders", o)) return false;
    }
    return true;
  }));
  runTask(store->close());
  store.reset();
  if (c.older) {
    ASSERT_TRUE(execPeek(QStringLiteral("DELETE FROM meta WHERE k='lines'")));
  }

  int64_t slices = 0;
  {
    SlowMachine slow;
    StoreOpen o = runTask(Store::open(dataDir(), kShop));
    ASSERT_TRUE(o) << o.error.toStdString();
    store = o.store;
    while (!((*store).*c.ready)() && slices < 10000) {
      time().advance(Store::kFillPause);
      ++slices;
    }
  }
  const int64_t left = std::max<int64_t>(0, c.readsPerOrder * c.orders - c.atOpening);
  // A slice may end a kind of read and the next begin another, and one more
  // slice may find that nothing is left.
  const int64_t most = left == 0 ? 0 : (left + c.perSlice - 1) / c.perSlice + c.readsPerOrder;
  EXPECT_LE(slices, most);
}

INSTANTIATE_TEST_SUITE_P(
    Store, StoreSlices,
    ::testing::Values(
        // Each order's uuid, then its row.
        SliceCase{"a_small_shops_order_index_at_opening", Store::kIndexRows - 1, false, &Store::ordersIndexed, 2,
                  2 * Store::kIndexRows, Store::kIndexFloor},
        SliceCase{"a_bigger_shops_order_index_after_opening", Store::kIndexRows + 3 * Store::kIndexFloor, false,
                  &Store::ordersIndexed, 2, Store::kIndexRows, Store::kIndexFloor},
        SliceCase{"the_report_table_of_an_older_file", 4 * Store::kFillRows, true, &Store::salesReady, 1, 0,
                  Store::kFillFloor}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
