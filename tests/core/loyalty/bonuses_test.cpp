/*
 * Evaluates whole carts against rules stored in Prefs and checks the discount, the gifts and the
 * list of applied rules that come back. A case stores its rules as JSON, builds a cart from short
 * line records and calls Bonuses::apply, which finds categories, stock and costs in the fixture's
 * store. Amounts of different kinds add up, rules on the receipt total compete within their kind,
 * and gifts draw on one shared stock. Client rules read past orders through a timed cache, so new
 * orders show only after the test clock moves. The last case reaches the same engine through Cart
 * once it is installed.
 */
#include "core/loyalty/bonuses.h"

#include "core/sales/cart.h"
#include "core/base/util.h"
#include "core/store/sqlite_lib.h"
#include "tests/core/docs/docs_fixture.h"
#include "tests/support/cases.h"

#include <QDir>
#include <QElapsedTimer>

namespace {

// The field order serves brace lists such as {"A", 10, 3.5, true}, where the trailing defaults may
// be left out. A fractional line is sold by weight and adds no whole units to rules that count
// pieces.
struct Line {
  const char* productId;
  double price;
  double qty;
  bool fractional = false;
  const char* variationId = nullptr;
};

// Product G holds 3 in stock and has no variations. V has two, of which only v1 has a cost of its
// own, so v2 uses the product's 300.
class BonusTest : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    putProduct(R"({"uuid":"A","name":"Кофе","price":100,"categoryId":"drinks","cost":40})");
    putProduct(R"({"uuid":"B","name":"Круассан","price":80,"categoryId":"bakery"})");
    putProduct(R"({"uuid":"G","name":"Кружка","price":500,"cost":120,"stock":3})");
    putProduct(R"({"uuid":"V","name":"Футболка","price":900,"cost":300,"hasVariations":true,
                   "variations":[{"id":"v1","opt1":"S","stock":5,"cost":310},{"id":"v2","opt1":"M","stock":1}]})");
  }
  // Writes straight to the stored list, with no save, no dirty mark and no request.
  void rules(const char* list) { Prefs::set(Bonuses::_key(), J(list)); }
  // Prices come from the test line, not from the stored product, so A can cost 20 in one case and
  // 500 in another. Ids such as C, D and E are not in the store at all and still count in rules
  // that cover all products.
  static Cart cart(const std::vector<Line>& lines, const char* clientId = nullptr) {
    Cart c(QStringLiteral("1"));
    for (const Line& l : lines) {
      CartLine cl;
      cl.productId = QString::fromUtf8(l.productId);
      cl.name = cl.productId;
      cl.price = l.price;
      cl.qty = l.qty;
      cl.fractional = l.fractional;
      // Without a variation the optional stays empty, which is not the same as an empty text.
      if (l.variationId) cl.variationId = QString::fromUtf8(l.variationId);
      c.lines.push_back(cl);
    }
    if (clientId) c.client = Json{{"uuid", clientId}, {"name", "Ерлан"}};
    return c;
  }
  void orderFor(const char* clientId, double total, const char* status = "done") {
    Json o = Json::object();
    // A fresh id on each call makes a new order; a repeated one could overwrite the record before
    // it.
    o["uuid"] = util::uuid4();
    o["clientId"] = clientId;
    o["status"] = status;
    o["total"] = total;
    store().put(QStringLiteral("orders"), o);
  }
};

// Seven whole units 10, 10, 20, 20, 30, 30, 40 over four lines.
const std::vector<Line> kSeven{{"A", 20, 2}, {"B", 10, 2}, {"C", 40, 1}, {"D", 30, 2}};

struct AmountCase {
  const char* name;
  const char* rules;
  std::vector<Line> lines;
  double discount;
  // Counts the rules that gave something, so a rule that is not reached or rounds to zero is
  // absent.
  size_t applied;
};

class BonusAmount : public BonusTest, public ::testing::WithParamInterface<AmountCase> {};

// Rules that count pieces work on single units across lines. For kSeven, buy 2 get 1 frees 7 / 3 =
// 2 units, the two cheapest, 10 + 10 = 20; every third at half price takes 50% of the same two,
// 10. A multi price groups the dearest first: 50 + 45 + 40 - 100 = 35, with the last two units
// left over.
TEST_P(BonusAmount, each_kind_gives_its_amount) {
  rules(GetParam().rules);
  // A cross discount leaves its trigger product out: 10% of five B at 80 is 40, whereas counting A
  // as well would give 60. A special price goes by scopeId alone, whatever the scope says: (120 -
  // 100) * 1.5 = 30. A bundle forms as many sets as its scarcest item allows, here one, 100 + 80 -
  // 150 = 30.
  const BonusResult r = Bonuses::apply(cart(GetParam().lines));
  // Steps are rounded down: 2999.99 holds two full thousands, so per_spend gives 2 * 50 = 100. The
  // percentage is capped at 100, and the sum of all rules at the total of the items, so 80% and
  // 70% of 99.99 together give 99.99. Amounts are rounded to cents: 10% of 289.968 becomes 29.
  EXPECT_DOUBLE_EQ(r.discount, GetParam().discount);
  EXPECT_EQ(r.applied.size(), GetParam().applied);
  EXPECT_TRUE(r.gifts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Bonuses, BonusAmount,
    ::testing::Values(
        AmountCase{"buy_get_two_cheapest_free", R"([{"kind":"buy_get","buyQty":2,"getQty":1}])", kSeven, 20, 1},
        AmountCase{"buy_get_needs_both_counts", R"([{"kind":"buy_get","buyQty":2,"getQty":0}])", kSeven, 0, 0},
        AmountCase{"nth_half_off_two_cheapest", R"([{"kind":"nth_discount","nth":3,"pct":50}])", kSeven, 10, 1},
        AmountCase{"nth_one_gives_nothing", R"([{"kind":"nth_discount","nth":1,"pct":50}])", kSeven, 0, 0},
        AmountCase{"multi_price_dearest_group", R"([{"kind":"multi_price","nth":3,"value":100}])",
                   {{"A", 50, 1}, {"B", 45, 1}, {"C", 40, 1}, {"D", 10, 1}, {"E", 5, 1}}, 35, 1},
        AmountCase{"multi_price_groups_across_lines", R"([{"kind":"multi_price","nth":2,"value":50}])",
                   {{"A", 40, 3}, {"B", 30, 1}}, 50, 1},  // (40+40−50) + (40+30−50)
        AmountCase{"weighed_lines_give_no_units", R"([{"kind":"buy_get","buyQty":1,"getQty":1}])",
                   {{"A", 10, 3.5, true}, {"B", 20, 1}}, 0, 0},
        AmountCase{"per_spend_below_step", R"([{"kind":"per_spend","minTotal":1000,"value":50}])", {{"A", 2999.99, 1}}, 100, 1},
        AmountCase{"per_spend_on_step", R"([{"kind":"per_spend","minTotal":1000,"value":50}])", {{"A", 3000, 1}}, 150, 1},
        AmountCase{"bundle_one_set", R"([{"kind":"bundle","items":["A","B"],"value":150}])", {{"A", 100, 2}, {"B", 80, 1}}, 30, 1},
        AmountCase{"bundle_missing_item", R"([{"kind":"bundle","items":["A","B"],"value":150}])", {{"A", 100, 2}}, 0, 0},
        AmountCase{"bundle_needs_two_items", R"([{"kind":"bundle","items":["A"],"value":50}])", {{"A", 100, 2}}, 0, 0},
        AmountCase{"special_price_weighed", R"([{"kind":"special_price","scopeId":"A","value":100,"scope":"category"}])",
                   {{"A", 120, 1.5, true}, {"B", 150, 1}}, 30, 1},
        AmountCase{"qty_discount_counts_weight", R"([{"kind":"qty_discount","minQty":3,"pct":10}])",
                   {{"A", 100, 2.5, true}, {"B", 80, 0.4996, true}}, 29, 1},  // Q = 2.9996 reaches 3
        AmountCase{"qty_discount_short", R"([{"kind":"qty_discount","minQty":3,"pct":10}])", {{"A", 100, 2.99}}, 0, 0},
        AmountCase{"scope_category", R"([{"kind":"scope_discount","scope":"category","scopeId":"bakery","pct":50}])",
                   {{"A", 100, 1}, {"B", 80, 2}}, 80, 1},
        AmountCase{"scope_product_pct_clamped", R"([{"kind":"scope_discount","scope":"product","scopeId":"A","pct":150}])",
                   {{"A", 100, 1}, {"B", 80, 2}}, 100, 1},
        AmountCase{"cross_discount_reached", R"([{"kind":"cross_discount","triggerId":"A","triggerQty":2,"pct":10}])",
                   {{"A", 100, 2}, {"B", 80, 5}}, 40, 1},
        AmountCase{"cross_discount_short", R"([{"kind":"cross_discount","triggerId":"A","triggerQty":2,"pct":10}])",
                   {{"A", 100, 1.9}, {"B", 80, 5}}, 0, 0},
        AmountCase{"spend_discount_fixed_beats_pct", R"([{"kind":"spend_discount","minTotal":100,"value":5},
                   {"kind":"spend_discount","minTotal":100,"dkind":"amount","value":30}])", {{"A", 500, 1}}, 30, 1},
        AmountCase{"spend_discount_not_reached", R"([{"kind":"spend_discount","minTotal":600,"dkind":"amount","value":30}])",
                   {{"A", 500, 1}}, 0, 0},
        AmountCase{"spend_threshold_within_a_cent", R"([{"kind":"spend_discount","minTotal":500.004,"dkind":"amount","value":30}])",
                   {{"A", 500, 1}}, 30, 1},
        AmountCase{"rounds_to_nothing", R"([{"kind":"scope_discount","pct":0.001}])", {{"A", 1, 1}}, 0, 0},
        AmountCase{"kinds_add_up", R"([{"kind":"scope_discount","pct":10},{"kind":"per_spend","minTotal":100,"value":5}])",
                   {{"A", 300, 1}}, 45, 2},
        AmountCase{"clamped_to_items_total", R"([{"kind":"scope_discount","pct":80},{"kind":"scope_discount","pct":70}])",
                   {{"A", 99.99, 1}}, 99.99, 2},
        AmountCase{"unknown_kind", R"([{"kind":"mystery","pct":50}])", {{"A", 100, 1}}, 0, 0},
        AmountCase{"switched_off", R"([{"kind":"scope_discount","pct":50,"active":false}])", {{"A", 100, 1}}, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(BonusTest, empty_cart_is_the_empty_result_even_with_a_free_gift_rule) {
  // With a threshold of 0 even an empty cart reaches the rule, so the result has to stay empty
  // because there are no lines.
  rules(R"([{"kind":"spend_gift","minTotal":0,"giftId":"G"}])");
  const BonusResult r = Bonuses::apply(cart({}));
  EXPECT_EQ(r.discount, 0);
  EXPECT_TRUE(r.gifts.empty());
  EXPECT_TRUE(r.applied.empty());
  // The same rule does give its gift once there is a line, which shows that the empty cart made
  // the difference.
  EXPECT_TRUE(Bonuses::apply(cart({{"A", 100, 1}})).gifts.size() == 1);
}

// Both rules are worth 25, the second as 5% of 500. Only a strictly larger amount may replace the
// current winner, otherwise the order of storage would not decide.
TEST_F(BonusTest, equal_spend_discounts_keep_the_one_stored_first) {
  rules(R"([{"kind":"spend_discount","title":"Первая","dkind":"amount","value":25},
            {"kind":"spend_discount","title":"Вторая","value":5}])");
  const BonusResult r = Bonuses::apply(cart({{"A", 500, 1}}));
  ASSERT_EQ(r.applied.size(), 1u);
  EXPECT_EQ(r.applied[0].title, QStringLiteral("Первая"));
  // Tells a title typed for the rule from a generated description.
  EXPECT_TRUE(r.applied[0].named);
}

struct SpendGiftCase {
  double total;
  double giftQty;  // 0: no gift
};

class SpendGiftWinner : public BonusTest, public ::testing::WithParamInterface<SpendGiftCase> {};

// Only the highest threshold reached gives its gift. 2500 passes both and yields 2; 1999.99 passes
// only the first, whose missing giftQty counts as 1.
TEST_P(SpendGiftWinner, the_highest_reached_threshold_gives_its_gift) {
  rules(R"([{"kind":"spend_gift","minTotal":1000,"giftId":"G"},
            {"kind":"spend_gift","minTotal":2000,"giftId":"G","giftQty":2}])");
  const BonusResult r = Bonuses::apply(cart({{"A", GetParam().total, 1}}));
  // Returns early because gifts[0] would be out of range.
  if (GetParam().giftQty == 0) {
    EXPECT_TRUE(r.gifts.empty());
    return;
  }
  ASSERT_EQ(r.gifts.size(), 1u);
  EXPECT_EQ(r.gifts[0].qty, GetParam().giftQty);
  // A gift is listed separately, and its price is not part of the discount.
  EXPECT_EQ(r.discount, 0);
}

INSTANTIATE_TEST_SUITE_P(Bonuses, SpendGiftWinner,
                         ::testing::Values(SpendGiftCase{2500, 2}, SpendGiftCase{1999.99, 1}, SpendGiftCase{999, 0}),
                         CaseIndexName());

// The winner wants 4 while only 3 are in stock. The lower rule could still give its single item,
// but the winner is chosen by threshold before stock is looked at.
TEST_F(BonusTest, winner_short_of_stock_gives_nothing_and_no_other_is_tried) {
  rules(R"([{"kind":"spend_gift","minTotal":1000,"giftId":"G"},
            {"kind":"spend_gift","minTotal":2000,"giftId":"G","giftQty":4}])");
  const BonusResult r = Bonuses::apply(cart({{"A", 2500, 1}}));
  EXPECT_TRUE(r.gifts.empty());
  EXPECT_TRUE(r.applied.empty());
}

TEST_F(BonusTest, gifts_of_one_product_merge_while_each_rule_is_listed) {
  // Needed here because the merged 3.5 is more than the 3 of G in stock.
  Prefs::set(QStringLiteral("sellOos"), true);
  // The product gift is stored first, yet spend gifts are worked out before it, so both result
  // lists begin with the spend gift.
  rules(R"([{"kind":"product_gift","triggerId":"A","triggerQty":2,"giftId":"G"},
            {"kind":"spend_gift","minTotal":100,"giftId":"G","giftQty":1.5},
            {"kind":"product_gift","triggerId":"A","giftId":"B"}])");
  const BonusResult r = Bonuses::apply(cart({{"A", 100, 5}}));
  ASSERT_EQ(r.gifts.size(), 2u);
  EXPECT_EQ(r.gifts[0].productId, QStringLiteral("G"));  // the spend gift came first
  EXPECT_EQ(r.gifts[0].qty, 3.5);                        // 1.5 + 2 (two sets of 2)
  EXPECT_EQ(r.gifts[0].cost, 120);
  EXPECT_EQ(r.gifts[1].productId, QStringLiteral("B"));
  EXPECT_EQ(r.gifts[1].qty, 5);
  // Merging applies to the gift lines alone; the applied list keeps one entry per rule with that
  // rule's own quantity, so two gift lines stand beside three entries.
  ASSERT_EQ(r.applied.size(), 3u);
  EXPECT_EQ(r.applied[0].gift, QStringLiteral("Кружка × 1.5"));
  EXPECT_EQ(r.applied[1].gift, QStringLiteral("Кружка × 2"));
  // A missing triggerQty counts as 1, so five A make five sets and five gifts.
  EXPECT_EQ(r.applied[2].gift, QStringLiteral("Круассан × 5"));
  EXPECT_EQ(r.applied[1].discount, 0);
  EXPECT_EQ(r.discount, 0);
}

struct RepeatCase {
  // A piece of JSON placed before the closing brace. It has to begin with a comma, or be empty to
  // leave the key out.
  const char* repeat;
  double qty;
};

class GiftRepeat : public BonusTest, public ::testing::WithParamInterface<RepeatCase> {};

// Five A with a triggerQty of 2 make 2 full sets, so 2 gifts, and the odd unit earns nothing. A
// missing key repeats like true; only false limits the rule to a single gift.
TEST_P(GiftRepeat, product_gift_repeats_per_trigger_set_unless_told_not_to) {
  std::string r = R"([{"kind":"product_gift","triggerId":"A","triggerQty":2,"giftId":"B")";
  r += GetParam().repeat;
  r += "}]";
  rules(r.c_str());
  const BonusResult res = Bonuses::apply(cart({{"A", 100, 5}}));
  ASSERT_EQ(res.gifts.size(), 1u);
  EXPECT_EQ(res.gifts[0].qty, GetParam().qty);
}

INSTANTIATE_TEST_SUITE_P(Bonuses, GiftRepeat,
                         ::testing::Values(RepeatCase{"", 2}, RepeatCase{R"(,"repeat":true)", 2},
                                           RepeatCase{R"(,"repeat":false)", 1}),
                         CaseIndexName());

struct StockCase {
  const char* name;
  const char* rules;
  std::vector<Line> lines;
  bool sellOos;
  // An empty list means that the gift was refused.
  std::vector<double> given;  // gift quantities per gift line
};

class GiftStock : public BonusTest, public ::testing::WithParamInterface<StockCase> {};

// A gift is given in full or not at all. The shelf count is reduced by what the receipt sells and
// by gifts already granted: with 3 in stock and 2 sold, a gift of 2 is refused, and after a first
// gift of 2 so is a second. Stock is kept per variation, so selling v1 leaves the single v2 free
// to give.
TEST_P(GiftStock, a_gift_is_given_whole_from_what_the_shelf_still_holds) {
  // Lifts the stock limit only. A gift product that is not in the store is refused even then, as
  // there is nothing to take a name or a cost from.
  if (GetParam().sellOos) Prefs::set(QStringLiteral("sellOos"), true);
  rules(GetParam().rules);
  const BonusResult r = Bonuses::apply(cart(GetParam().lines));
  std::vector<double> given;
  for (const auto& g : r.gifts) given.push_back(g.qty);
  EXPECT_EQ(given, GetParam().given);
  size_t giftEntries = 0;
  for (const auto& a : r.applied) giftEntries += a.gift.isEmpty() ? 0 : 1;
  // The two counts can be compared because no case here merges two granted gifts into one line.
  EXPECT_EQ(giftEntries, GetParam().given.size());  // a refused gift leaves no entry
}

// Product G keeps 3 in stock; variation v2 of V keeps 1.
INSTANTIATE_TEST_SUITE_P(
    Bonuses, GiftStock,
    ::testing::Values(
        StockCase{"enough", R"([{"kind":"spend_gift","giftId":"G","giftQty":3}])", {{"A", 10, 1}}, false, {3}},
        StockCase{"short", R"([{"kind":"spend_gift","giftId":"G","giftQty":4}])", {{"A", 10, 1}}, false, {}},
        StockCase{"short_but_selling_beyond_stock", R"([{"kind":"spend_gift","giftId":"G","giftQty":4}])", {{"A", 10, 1}}, true, {4}},
        StockCase{"sold_on_the_same_receipt", R"([{"kind":"spend_gift","giftId":"G","giftQty":2}])",
                  {{"A", 10, 1}, {"G", 500, 2}}, false, {}},
        StockCase{"earlier_gift_of_it", R"([{"kind":"spend_gift","giftId":"G","giftQty":2},
                  {"kind":"product_gift","triggerId":"A","giftId":"G","giftQty":2}])", {{"A", 10, 1}}, false, {2}},
        StockCase{"variation_on_the_receipt", R"([{"kind":"spend_gift","giftId":"V","giftVariationId":"v2"}])",
                  {{"V", 900, 1, false, "v2"}}, false, {}},
        StockCase{"other_variation_on_the_receipt", R"([{"kind":"spend_gift","giftId":"V","giftVariationId":"v2"}])",
                  {{"V", 900, 1, false, "v1"}}, false, {1}},
        StockCase{"product_gone", R"([{"kind":"spend_gift","giftId":"nope"}])", {{"A", 10, 1}}, true, {}}),
    [](const auto& info) { return info.param.name; });

struct VariationCase {
  // Joined into the rule like the repeat text, so it needs its leading comma.
  const char* wanted;  // the rule's giftVariationId part
  std::optional<const char*> variationId;
  std::optional<const char*> label;
  double cost;
};

class GiftVariation : public BonusTest, public ::testing::WithParamInterface<VariationCase> {};

// The fallback to the first variation works only if the rule names one that no longer exists. With
// no name given, the gift has no variation or label and uses the product's cost of 300.
TEST_P(GiftVariation, the_gift_variation_is_the_named_one_else_the_first) {
  std::string r = R"([{"kind":"spend_gift","giftId":"V")";
  r += GetParam().wanted;
  r += "}]";
  rules(r.c_str());
  const BonusResult res = Bonuses::apply(cart({{"A", 10, 1}}));
  ASSERT_EQ(res.gifts.size(), 1u);
  const BonusGift& g = res.gifts[0];
  EXPECT_EQ(g.variationId, GetParam().variationId ? std::optional<QString>(QString::fromUtf8(*GetParam().variationId)) : std::nullopt);
  EXPECT_EQ(g.label, GetParam().label ? std::optional<QString>(QString::fromUtf8(*GetParam().label)) : std::nullopt);
  // The cost of the variation wins where it is set: 310 for v1. v2 has none, so the product's 300
  // is used.
  EXPECT_EQ(g.cost, GetParam().cost);
}

INSTANTIATE_TEST_SUITE_P(Bonuses, GiftVariation,
                         ::testing::Values(VariationCase{R"(,"giftVariationId":"v2")", "v2", "M", 300},
                                           VariationCase{R"(,"giftVariationId":"gone")", "v1", "S", 310},
                                           VariationCase{"", std::nullopt, std::nullopt, 300}),
                         CaseIndexName());

TEST_F(BonusTest, a_huge_quantity_counts_its_units_without_listing_them) {
  rules(R"([{"kind":"buy_get","buyQty":1,"getQty":1},{"kind":"multi_price","nth":2,"value":1}])");
  // Measures real time, which the adjustable clock of the fixture does not affect.
  QElapsedTimer t;
  t.start();
  const BonusResult r = Bonuses::apply(cart({{"A", 1, 999999999999}, {"B", 0.5, 1}}));
  // 10^12 units. buy_get: half of them free, the 0.5 one among them;
  // multi_price: pairs of 1.00 sell for 1.00, the odd 1.00 pairs with 0.5.
  ASSERT_EQ(r.applied.size(), 2u);
  EXPECT_DOUBLE_EQ(r.applied[0].discount, 499999999999.5);
  EXPECT_DOUBLE_EQ(r.applied[1].discount, 499999999999.5);
  // The items total is 999999999999.5, so the sum of both rules stays just below the cap and is
  // not cut.
  EXPECT_DOUBLE_EQ(r.discount, 999999999999);
  // Units have to be counted as runs of equal price; the limit is wide enough for a slow machine,
  // not for a loop over each unit.
  EXPECT_LT(t.elapsed(), 5000);  // a unit list of 10^12 entries would never get here
}

TEST_F(BonusTest, client_kinds_read_the_history_through_a_short_cache) {
  rules(R"([{"kind":"first_purchase","dkind":"amount","value":10,"title":"first"},
            {"kind":"loyal_nth","nth":3,"value":10,"title":"third"},
            {"kind":"vip","minTotal":1000,"dkind":"amount","value":7,"title":"vip"}])");
  // Builds a new cart and evaluates it on each call, so any memory between calls is in the history
  // cache and not in the cart.
  const auto titles = [&](const char* client) {
    QStringList out;
    for (const auto& a : Bonuses::apply(cart({{"A", 100, 1}}, client)).applied) out << a.title;
    return out.join(QLatin1Char(','));
  };
  EXPECT_EQ(titles(nullptr), QString());  // all three need a client
  // Looks the client up for the first time and so caches an empty history, which the later orders
  // do not disturb.
  EXPECT_EQ(titles("c1"), QStringLiteral("first"));
  orderFor("c1", 600);
  orderFor("c1", 500);
  orderFor("c1", 900, "canceled");  // not counted
  EXPECT_EQ(titles("c1"), QStringLiteral("first"));  // still the cached history
  // Advances by exactly the lifetime, so an entry that has reached this age already counts as
  // expired.
  time().advance(async::ms(Bonuses::kHistoryTtlMs));
  EXPECT_EQ(titles("c1"), QStringLiteral("third,vip"));  // 2 orders: this is the third; spent 1100
  // The pair holds the number of orders and their sum, 600 + 500 = 1100. The canceled 900 would
  // have made this the fourth purchase and lost the "third" rule.
  EXPECT_EQ(Bonuses::history(QStringLiteral("c1")), (std::pair<int64_t, double>{2, 1100}));
  // A client without orders has a known, empty history, which is what makes a first purchase.
  EXPECT_EQ(Bonuses::history(QStringLiteral("c2")), (std::pair<int64_t, double>{0, 0}));
}

TEST_F(BonusTest, an_unreadable_history_qualifies_for_no_client_rule) {
  rules(R"([{"kind":"first_purchase","dkind":"amount","value":10,"title":"first"}])");
  orderFor("c1", 600);
  // The order table out of reach, as an I/O error would leave it: the
  // client's history is unknown, not empty, so this is no first purchase.
  sql::Db peek;
  // Opens a second connection to the shop's database file, so the table can be changed without the
  // store taking part.
  ASSERT_TRUE(peek.open(QDir(at("data")).filePath(Store::dbFileName(kShop))));
  ASSERT_TRUE(peek.exec("ALTER TABLE rec RENAME TO rec_away"));
  EXPECT_TRUE(Bonuses::apply(cart({{"A", 100, 1}}, "c1")).applied.empty());
  // An empty optional means unknown, as opposed to the pair {0, 0}. Treating a failed read as zero
  // orders would hand the first purchase discount to a returning client.
  EXPECT_EQ(Bonuses::history(QStringLiteral("c1")), std::nullopt);

  // Not remembered: the next evaluation asks the store again.
  ASSERT_TRUE(peek.exec("ALTER TABLE rec_away RENAME TO rec"));
  // The clock has not moved since the failure, so a cached one would still be returned here.
  EXPECT_EQ(Bonuses::history(QStringLiteral("c1")), (std::pair<int64_t, double>{1, 600}));
}

TEST_F(BonusTest, installed_engine_prices_the_cart) {
  rules(R"([{"kind":"scope_discount","pct":10}])");
  Cart c = cart({{"A", 100, 2}});
  // The rule is already stored but the cart does not apply it, since it has no engine to ask yet.
  EXPECT_EQ(c.discount(), 0);
  Bonuses::install();
  // The same cart object now gives 10% of 200, so the discount is worked out when asked for and
  // not kept from the earlier call.
  EXPECT_EQ(c.discount(), 20);
  EXPECT_EQ(c.total(), 180);
}

}  // namespace
