// A sale moves the stock that exists and is priced once.

#include "tests/core/sales/sales_fixture.h"

namespace {

// Variation ids of the queued operations, "-" for the product's own stock.
QStringList targetsOf(Store& s) {
  QStringList out;
  for (const Json& op : s.ops()) {
    const Json& v = member(op, "variationId");
    out << (v.is_null() ? QStringLiteral("-") : textOf(v));
  }
  return out;
}

class SaleSoundness : public SalesTest {
 protected:
  // A shirt keeping its own count next to one variation; the line below
  // names a variation removed since it was put on the cart.
  Rec shirt() {
    return product(J(R"({"name":"Футболка","price":100,"stock":10,"hasVariations":true,
                         "variations":[{"id":"v1","opt1":"M","stock":4}]})"));
  }
};

TEST_F(SaleSoundness, a_line_of_a_vanished_variation_moves_the_products_own_stock) {
  Rec p = shirt();
  Cart cart(QStringLiteral("1"));
  cart.lines = {lineOf(p, 2, QStringLiteral("gone"))};
  Rec sold = Biz::sell(cart, QStringLiteral("cash"), 200);
  ASSERT_TRUE(sold);
  EXPECT_EQ(stockNow(p), 8);
  EXPECT_EQ(targetsOf(store()), QStringList{QStringLiteral("-")});

  // The order's edit and its cancellation move the same stock.
  Json line = order(sold)["items"][0];
  line["qty"] = 3;
  ASSERT_TRUE(Biz::editOrder(order(sold), {line}));
  EXPECT_EQ(stockNow(p), 7);
  ASSERT_TRUE(Biz::setStatus(order(sold), QStringLiteral("canceled")));
  EXPECT_EQ(stockNow(p), 10);
  EXPECT_EQ(targetsOf(store()), (QStringList{QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("-")}));
  EXPECT_EQ(util::toD(member(Biz::variations(*store().get(QStringLiteral("products"), records::uuidOf(*p)))[0],
                             "stock")),
            4);
}

TEST_F(SaleSoundness, a_sale_prices_the_cart_once_and_keeps_to_that_pricing) {
  Rec tea = tracked("Чай", 100, 50);
  Rec gift = tracked("Шоколад", 5, 9);
  // An engine whose answer changes between calls, as a client's history
  // read between two calls would make it.
  int calls = 0;
  Cart::setBonusEngine([&](const Cart&) {
    BonusResult r;
    if (++calls == 1) {
      r.discount = 10;
      r.applied.push_back({10, QString(), true, QStringLiteral("Первая покупка")});
      r.gifts.push_back({records::uuidOf(*gift), std::nullopt, QStringLiteral("Шоколад"), std::nullopt, 2.5, 1});
    }
    return r;
  });
  Cart cart(QStringLiteral("1"));
  cart.lines = {lineOf(tea, 1)};
  Rec sold = Biz::sell(cart, QStringLiteral("cash"), 90);
  ASSERT_TRUE(sold);
  EXPECT_EQ(calls, 1);
  const Json o = order(sold);
  EXPECT_EQ(util::toD(o["total"]), 90);
  EXPECT_EQ(util::toD(o["discount"]), 10);
  EXPECT_TRUE(o["paid"].get<bool>());
  EXPECT_EQ(o["items"].size(), 2u);  // the gift of that same pricing
  EXPECT_EQ(stockNow(gift), 8);
}

}  // namespace
