/*
 * Checks what Biz::receive queues and what stock results when goods arrive. Each case makes a
 * product from JSON, receives 5 units on it or on one variation, then compares the single queued
 * operation and the stock read back.
 */
#include "tests/core/sales/sales_fixture.h"

namespace {

const QString kProducts = QStringLiteral("products");

// A receipt on stock that is not kept yet starts the count at the received
// quantity: a delta would leave it at none.
struct ReceiveCase {
  const char* name;
  const char* product;  // JSON
  const char* variation;  // "" for the product's own stock
  const char* kind;       // of the queued operation
  double after;
};
class Receive : public SalesTest, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(Receive, receiving_counts_from_zero_when_no_stock_was_kept) {
  const ReceiveCase& c = GetParam();
  Rec p = product(Json::parse(c.product));
  // An empty variation text becomes nullopt, which addresses the product's own stock.
  const std::optional<QString> var = *c.variation ? std::optional<QString>(QString::fromUtf8(c.variation)) : std::nullopt;
  ASSERT_TRUE(Biz::receive(*p, std::nullopt, var, 5));
  ASSERT_EQ(store().ops().size(), 1u);
  EXPECT_EQ(store().ops()[0]["kind"], c.kind);
  Rec now = store().get(kProducts, records::uuidOf(*p));
  const Json* v = nullptr;
  // v points into this vector, so it has to live until stockOf has read it.
  std::vector<Json> vars = Biz::variations(*now);
  for (const Json& x : vars)
    if (var && textOf(x["id"]) == *var) v = &x;
  EXPECT_EQ(Biz::stockOf(*now, v), std::optional<double>(c.after));
}

// Kept stock adds up, 2 + 5 = 7 and 1 + 5 = 6, through a receive operation; stock that is null or
// absent becomes 5 through a set.
INSTANTIATE_TEST_SUITE_P(
    Stock, Receive,
    ::testing::Values(ReceiveCase{"untracked_product", R"({"name":"Чай","stock":null})", "", "set", 5},
                      ReceiveCase{"tracked_product", R"({"name":"Чай","stock":2})", "", "receive", 7},
                      ReceiveCase{"untracked_variation",
                                  R"({"name":"Чай","hasVariations":true,"variations":[{"id":"a","stock":1},{"id":"b"}]})",
                                  "b", "set", 5},
                      ReceiveCase{"tracked_variation",
                                  R"({"name":"Чай","hasVariations":true,"variations":[{"id":"a","stock":1},{"id":"b"}]})",
                                  "a", "receive", 6}),
    [](const auto& info) { return info.param.name; });

}  // namespace
