/*
 * Checks the sums and discounts of one receipt and the list of held receipts around it. Money runs
 * in one direction: each line is rounded, the lines add up to the items total, a promo or manual
 * discount gives the base, the bonus engine adds its share, and the result is capped at the items
 * total. The bonus engine and the held receipts are static state shared by all carts, so the
 * fixture resets both around each test.
 */
#include "core/sales/cart.h"

#include "tests/support/cases.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

Json J(const char* text) { return parseJson(text).value(); }

// The id doubles as the name, so expected titles can be read from the id. Variation and label stay
// unset, which makes it a plain product.
CartLine line(const char* id, double price, double qty, bool fractional = false) {
  CartLine l;
  l.productId = QString::fromLatin1(id);
  l.name = QString::fromLatin1(id);
  l.price = price;
  l.qty = qty;
  l.fractional = fractional;
  return l;
}

class CartTest : public ::testing::Test {
 protected:
  // Reset before as well as after: the engine and the receipts outlive a test, and a leftover
  // bonus would change totals in whichever test ran next.
  void SetUp() override {
    Cart::setBonusEngine({});
    Carts::resetForTests();
  }
  void TearDown() override {
    Cart::setBonusEngine({});
    Carts::resetForTests();
  }
  // Installs an engine that gives the same discount whatever the cart holds, so a row can set the
  // bonus on its own. The amount is captured by value because the engine is called after this
  // function returns.
  static void bonusOf(double discount) {
    Cart::setBonusEngine([discount](const Cart&) {
      BonusResult r;
      r.discount = discount;
      return r;
    });
  }
};

struct SumCase {
  double price;
  double qty;
  double sum;
};

class LineSum : public ::testing::TestWithParam<SumCase> {};

// Price times quantity is rounded to cents: 0.333 x 3 = 0.999 becomes 1.00, and 1.255 x 0.5 =
// 0.6275 becomes 0.63. The 0.005 row is an exact half on paper and must go up to 0.01.
TEST_P(LineSum, rounds_each_line_half_away_from_zero) {
  const SumCase c = GetParam();
  EXPECT_DOUBLE_EQ(line("a", c.price, c.qty).sum(), c.sum);
}

INSTANTIATE_TEST_SUITE_P(Cart, LineSum,
                         ::testing::Values(SumCase{0.333, 3, 1.0}, SumCase{0.005, 1, 0.01}, SumCase{19.99, 3, 59.97},
                                           SumCase{1.255, 0.5, 0.63}, SumCase{100, 0.125, 12.5}),
                         CaseIndexName());

TEST_F(CartTest, items_total_rounds_each_line_before_adding) {
  Cart c(QStringLiteral("1"));
  // Three lines of 0.333 x 1 each round to 0.33: 0.99, not 1.00 as the raw
  // products would add up to.
  c.lines = {line("a", 0.333, 1), line("b", 0.333, 1), line("c", 0.334, 1)};
  EXPECT_DOUBLE_EQ(c.itemsTotal(), 0.99);
}

struct DiscountCase {
  const char* name;
  double items;  // one line of this price x 1; 0 = empty cart
  double amount;
  std::optional<double> percent;
  const char* promo;  // JSON or nullptr
  double bonus;
  double base;
  double discount;
  double total;
};

class Discounts : public CartTest, public ::testing::WithParamInterface<DiscountCase> {};

// A promo beats a percent, and a percent beats an amount; the losers are ignored, not added. With
// 200 of items, an amount of 70, 50% and a promo of 20, the base is 20. The base is held between 0
// and the items total, then the bonus is added and the sum is capped again: 80 + 40 on 100 gives
// 100, so the total never goes below 0.
TEST_P(Discounts, precedence_clamps_and_rounding) {
  const DiscountCase c = GetParam();
  bonusOf(c.bonus);
  Cart cart(QStringLiteral("1"));
  if (c.items > 0) cart.lines.push_back(line("p", c.items, 1));
  cart.amount = c.amount;
  cart.percent = c.percent;
  if (c.promo) cart.promo = J(c.promo);
  EXPECT_DOUBLE_EQ(cart.baseDiscount(), c.base);
  EXPECT_DOUBLE_EQ(cart.discount(), c.discount);
  EXPECT_DOUBLE_EQ(cart.total(), c.total);
}

// A promo below its minimum gives 0 here instead of an error. In the tolerance row the line itself
// rounds 999.997 to 1000.00, the minimum is accepted as text, and 1000 - 7 leaves 993.
INSTANTIATE_TEST_SUITE_P(
    Cart, Discounts,
    ::testing::Values(
        DiscountCase{"empty_cart_gives_nothing", 0, 10, 5.0, R"({"kind":"amount","value":5})", 0, 0, 0, 0},
        DiscountCase{"amount_above_items_is_clamped", 30, 50, std::nullopt, nullptr, 0, 30, 30, 0},
        DiscountCase{"negative_amount_is_zero", 30, -5, std::nullopt, nullptr, 0, 0, 0, 30},
        DiscountCase{"percent_15_of_45", 45, 0, 15.0, nullptr, 0, 6.75, 6.75, 38.25},
        DiscountCase{"percent_10_of_33_33", 33.33, 0, 10.0, nullptr, 0, 3.33, 3.33, 30},
        DiscountCase{"percent_wins_over_amount", 100, 40, 10.0, nullptr, 0, 10, 10, 90},
        DiscountCase{"promo_at_min_total", 1000, 0, std::nullopt, R"({"kind":"percent","value":10,"minTotal":1000})",
                     0, 100, 100, 900},
        DiscountCase{"promo_below_min_total", 999.99, 0, std::nullopt,
                     R"({"kind":"percent","value":10,"minTotal":1000})", 0, 0, 0, 999.99},
        DiscountCase{"promo_within_money_tolerance", 999.997, 0, std::nullopt,
                     R"({"kind":"amount","value":7,"minTotal":"1000"})", 0, 7, 7, 993},
        DiscountCase{"promo_percent_150_takes_all", 80, 0, std::nullopt, R"({"kind":"percent","value":150})", 0, 80,
                     80, 0},
        DiscountCase{"promo_amount_above_items", 30, 0, std::nullopt, R"({"kind":"amount","value":50})", 0, 30, 30, 0},
        DiscountCase{"promo_ignores_earlier_manual", 200, 70, 50.0, R"({"kind":"amount","value":20})", 0, 20, 20,
                     180},
        DiscountCase{"bonus_adds_to_manual", 100, 10, std::nullopt, nullptr, 15, 10, 25, 75},
        DiscountCase{"manual_and_bonus_never_exceed_items", 100, 80, std::nullopt, nullptr, 40, 80, 100, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Both setters must drop the promo, because it would otherwise keep winning and hide the discount
// just typed in. setDiscount must also clear the percent left by the earlier call, or 5% would
// still beat the amount of 7.
TEST_F(CartTest, setting_a_manual_discount_detaches_the_promo) {
  Cart c(QStringLiteral("1"));
  c.lines.push_back(line("p", 100, 1));
  c.promo = J(R"({"kind":"amount","value":20})");
  c.setPercent(5);
  EXPECT_FALSE(c.promo);
  EXPECT_DOUBLE_EQ(c.baseDiscount(), 5);
  c.promo = J(R"({"kind":"amount","value":20})");
  c.setDiscount(7);
  EXPECT_FALSE(c.promo);
  EXPECT_FALSE(c.percent);
  EXPECT_DOUBLE_EQ(c.baseDiscount(), 7);
}

TEST_F(CartTest, the_bonus_engine_sees_the_cart_as_it_is_at_each_call) {
  // A rule of 10% of the items total: the discount follows every edit.
  Cart::setBonusEngine([](const Cart& c) {
    // The rule reads itemsTotal, which does not depend on the engine. total() does, so an engine
    // that called it would call itself without end.
    BonusResult r;
    r.discount = c.itemsTotal() / 10;
    return r;
  });
  Cart c(QStringLiteral("1"));
  c.lines.push_back(line("p", 100, 1));
  EXPECT_DOUBLE_EQ(c.total(), 90);
  c.lines.front().qty = 3;
  EXPECT_DOUBLE_EQ(c.total(), 270);
}

// Quantities are added whatever their unit, so 0.5 kg and 2 pieces count as 2.5, while the number
// of lines is 2. Clearing removes the lines, client, comment and discounts, but the name stays so
// the receipt keeps its place among the held ones.
TEST_F(CartTest, count_adds_weights_and_clear_keeps_the_name) {
  Cart c(QStringLiteral("4"));
  c.lines = {line("kg", 3.2, 0.5, true), line("pc", 10, 2)};
  c.client = J(R"({"uuid":"c1"})");
  c.comment = QStringLiteral("x");
  c.setPercent(5);
  EXPECT_DOUBLE_EQ(c.count(), 2.5);
  EXPECT_EQ(c.lines.size(), 2u);
  c.clear();
  EXPECT_TRUE(c.isEmpty());
  EXPECT_FALSE(c.percent || c.promo || c.client);
  EXPECT_EQ(c.amount, 0);
  EXPECT_EQ(c.comment, QString());
  EXPECT_EQ(c.name, QStringLiteral("4"));
}

// The key joins product and variation with "|", and the bar stays even without a variation, so
// variations of one product get different keys. The title adds the label only when there is one:
// v2 with an empty label still reads "p1".
TEST(CartLineTest, key_and_title) {
  CartLine l = line("p1", 1, 1);
  EXPECT_EQ(l.key(), QStringLiteral("p1|"));
  EXPECT_EQ(l.title(), QStringLiteral("p1"));
  l.variationId = QStringLiteral("v2");
  l.label = QString();
  EXPECT_EQ(l.key(), QStringLiteral("p1|v2"));
  EXPECT_EQ(l.title(), QStringLiteral("p1"));
  l.label = QStringLiteral("XL");
  EXPECT_EQ(l.title(), QStringLiteral("p1 · XL"));
}

QStringList names() {
  QStringList out;
  for (const auto& c : Carts::list()) out << c->name;
  return out;
}

// The next name is the largest number in use plus one, not the count plus one. After "2" is
// dropped and "1" renamed to "odd", only 3 is numeric, so the new receipt is "4" and "3" is not
// repeated. A new receipt goes to the end and becomes current.
TEST_F(CartTest, held_receipts_start_with_one_and_number_past_the_largest) {
  EXPECT_EQ(names(), QStringList{QStringLiteral("1")});
  EXPECT_EQ(Carts::index(), 0);
  Carts::startNew();  // 2
  Carts::startNew();  // 3
  Carts::setIndex(1);
  Carts::dropCurrent();  // drops "2"
  Carts::list()[0]->name = QStringLiteral("odd");
  EXPECT_EQ(Carts::startNew().name, QStringLiteral("4"));
  EXPECT_EQ(names(), (QStringList{QStringLiteral("odd"), QStringLiteral("3"), QStringLiteral("4")}));
  EXPECT_EQ(Carts::index(), 2);
  EXPECT_EQ(&Carts::cur(), Carts::list()[2].get());
}

struct DropCase {
  int at;
  const char* leftCurrent;
  int leftIndex;
};

class DropHeld : public CartTest, public ::testing::WithParamInterface<DropCase> {};

// From receipts 1, 2, 3 the index moves back by one but not below 0. Dropping "3" at index 2
// leaves "2" at index 1; dropping "1" at index 0 has nothing before it, so "2" slides into its
// place.
TEST_P(DropHeld, the_receipt_before_becomes_current) {
  Carts::startNew();
  Carts::startNew();
  Carts::setIndex(GetParam().at);
  Carts::dropCurrent();
  EXPECT_EQ(Carts::list().size(), 2u);
  EXPECT_EQ(Carts::index(), GetParam().leftIndex);
  EXPECT_EQ(Carts::cur().name, QString::fromLatin1(GetParam().leftCurrent));
}

INSTANTIATE_TEST_SUITE_P(Carts, DropHeld,
                         ::testing::Values(DropCase{0, "2", 0}, DropCase{1, "1", 0}, DropCase{2, "2", 1}),
                         CaseIndexName());

// The list must never become empty, since cur() needs a receipt to return; dropping the only one
// clears it instead.
TEST_F(CartTest, the_last_receipt_is_emptied_not_dropped_and_a_held_pointer_survives) {
  Carts::cur().lines.push_back(line("p", 1, 1));
  Carts::dropCurrent();
  ASSERT_EQ(Carts::list().size(), 1u);
  EXPECT_TRUE(Carts::cur().isEmpty());

  Carts::startNew();
  // Copying the pointer shares ownership, so the drop below only takes the receipt off the list. A
  // plain reference into the list would not keep it alive.
  const Carts::CartPtr paying = Carts::list()[1];
  paying->lines.push_back(line("p", 5, 1));
  Carts::dropCurrent();
  // A dialog that still holds the dropped receipt reads it safely.
  EXPECT_DOUBLE_EQ(paying->total(), 5);
}

}  // namespace
