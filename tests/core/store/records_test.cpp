/*
 * Checks how the record helpers read raw JSON: whether an order is live or holds stock, when a
 * stock value counts as tracked, which keys go on the wire, and what unknown collection and
 * payment names turn into.
 */
#include "core/store/records.h"
#include "tests/support/cases.h"

#include <gtest/gtest.h>

namespace {

struct OrderCase {
  const char* order;
  bool live;
  bool holds;
};

class OrderTests : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderTests, live_and_stock_held_follow_status_deleted_and_stock_held) {
  const OrderCase& c = GetParam();
  const Json order = parseJson(c.order).value();
  EXPECT_EQ(records::isLiveOrder(order), c.live);
  EXPECT_EQ(records::holdsStock(order), c.holds);
}

// The two answers vary separately: a reserved order holds stock without being live, and a deleted
// done order stops being live but still holds its stock. Only a boolean false in stockHeld
// overrides the status; the text "false" is ignored.
INSTANTIATE_TEST_SUITE_P(Records, OrderTests,
                         ::testing::Values(OrderCase{R"({"status":"done"})", true, true},
                                           OrderCase{R"({})", true, true},  // a new order
                                           OrderCase{R"({"status":"reserved"})", false, true},
                                           OrderCase{R"({"status":"canceled"})", false, false},
                                           OrderCase{R"({"status":"returned"})", false, false},
                                           OrderCase{R"({"status":"done","stockHeld":false})", true, false},
                                           OrderCase{R"({"status":"done","stockHeld":"false"})", true, true},
                                           OrderCase{R"({"status":"done","deleted":true})", false, true}),
                         CaseIndexName());

TEST(Records, stock_is_tracked_only_as_a_number) {
  EXPECT_EQ(records::stockOf(Json(5)), 5.0);
  EXPECT_EQ(records::stockOf(Json(0.5)), 0.5);
  // Numeric text is not converted, so the result is nullopt rather than 5 or 0.
  EXPECT_EQ(records::stockOf(Json("5")), std::nullopt);
  EXPECT_EQ(records::stockOf(Json()), std::nullopt);
  EXPECT_FALSE(records::isTracked(Json(true)));
}

TEST(Records, wire_form_drops_local_keys_and_keeps_order) {
  // Only top-level underscore keys go, so _inner inside "a" stays; "b" before "a" shows that keys
  // are not sorted.
  const Json r = parseJson(R"({"b":1,"_sent":true,"a":{"_inner":1},"_x":2})").value();
  EXPECT_EQ(dumpJson(records::wireForm(r)), R"({"b":1,"a":{"_inner":1}})");
}

TEST(Records, collections_and_payment_methods) {
  EXPECT_EQ(records::collectionIndex("activity"), 12);
  EXPECT_EQ(records::collectionIndex("nowhere"), -1);
  EXPECT_TRUE(records::isLogCollection("orderNotes"));
  EXPECT_FALSE(records::isLogCollection("zakat"));
  EXPECT_EQ(records::paymentMethodOf(parseJson(R"({"paymentMethod":"online"})").value()), "online");
  // An unrecognised method falls back to cash instead of being passed through.
  EXPECT_EQ(records::paymentMethodOf(parseJson(R"({"paymentMethod":"barter"})").value()), "cash");
}

}  // namespace
