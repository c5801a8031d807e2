/*
 * Checks that ProductOrder, which puts the catalogue in order piece by piece, agrees with slower
 * and plainer computations. The sort key is held against textOf plus toLower, and the blank-code
 * test against a trimmed text. The larger tests fill the store in SetUp, read an order in pieces,
 * and after each read compare its prefix, facts and counts with Biz::products(false). The last
 * test also swaps in changed records through replace and compares again.
 */
#include "core/sales/product_order.h"

#include "tests/core/sales/sales_fixture.h"

#include <climits>

namespace {

const QString kProducts = QStringLiteral("products");

struct KeyCase {
  const char* name;
  Json value;
};

class SortKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(SortKey, is_what_to_lower_makes_of_the_text) {
  const Json& v = GetParam().value;
  EXPECT_EQ(ProductOrder::sortKey(v), textOf(v).toLower());
}

// Some texts are broken UTF-8: \xD0 opens a two-byte letter, and here it stands at the end or
// before an ASCII A, while \xC0\x80 is an overlong form. The nul case passes its length, 3,
// because a plain C string would stop after the a. Numbers, null, a flag and a list check that
// values other than text get the same key as through textOf.
INSTANTIATE_TEST_SUITE_P(
    Names, SortKey,
    ::testing::Values(KeyCase{"empty", ""}, KeyCase{"latin", "Apple PIE 42 [x]"},
                      KeyCase{"russian", "Молоко ДОМАШНЕЕ 3,2%"}, KeyCase{"yo_and_serbian", "ЁЖИК Ђак ЏЏ ЀЍ Ї"},
                      KeyCase{"lower_cyrillic", "ѐёђѓєѕіїјљњћќѝўџ абвгдежзийклмноп рстуфхцчшщъыьэюя"},
                      KeyCase{"old_cyrillic", "Ѣ ѣ Ѡ Ѫ"}, KeyCase{"kazakh", "ҚАЗАҚ Ұлы ӘЖЕ Өнім"},
                      KeyCase{"latin1", "ÄRGER Éclair"}, KeyCase{"dotted_capital_i", "İSTANBUL"},
                      KeyCase{"greek", "ΟΔΥΣΣΕΥΣ"}, KeyCase{"emoji", "Торт 🎂 Б"},
                      KeyCase{"cut_letter", std::string("Б\xD0")}, KeyCase{"lead_then_ascii", std::string("\xD0\x41")},
                      KeyCase{"overlong", std::string("\xC0\x80x")}, KeyCase{"nul", std::string("a\0B", 3)},
                      KeyCase{"number", 42}, KeyCase{"fraction", 1.5}, KeyCase{"none", nullptr},
                      KeyCase{"flag", true}, KeyCase{"list", Json::array({"A"})}),
    [](const auto& info) { return std::string(info.param.name); });

struct CodeCase {
  const char* name;
  Json barcode;  // discarded: no key at all
};

class WithoutCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(WithoutCode, is_a_missing_or_blank_code) {
  Json p{{"name", "x"}};
  const Json& code = GetParam().barcode;
  // A discarded value leaves the key out of the product, which keeps the absent case apart from a
  // barcode stored as null.
  if (!code.is_discarded()) p["barcode"] = code;
  EXPECT_EQ(ProductOrder::withoutCode(p), code.is_null() || code.is_discarded() || textOf(code).trimmed().isEmpty());
}

// \xC2\xA0 and \xE3\x80\x80 are the no-break and the ideographic space, which QString::trimmed
// strips, so that code is blank. \x7F is not white space and stays a code, and so does 460 once
// its outer blanks are gone.
INSTANTIATE_TEST_SUITE_P(Codes, WithoutCode,
                         ::testing::Values(CodeCase{"absent", Json(Json::value_t::discarded)}, CodeCase{"null", nullptr},
                                           CodeCase{"empty", ""}, CodeCase{"blanks", " \t\n "},
                                           CodeCase{"no_break_space", "\xC2\xA0\xE3\x80\x80"}, CodeCase{"digits", " 460 "},
                                           CodeCase{"delete_char", "\x7F"}, CodeCase{"cyrillic", "Код"},
                                           CodeCase{"number", 0}, CodeCase{"flag", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A catalogue of more than one idle step, in no order: names that differ
// only in case, equal names, Latin and Russian letters, a name that is a
// number, hidden, low, tracked and untracked products, codes and blanks,
// and deleted products.
class ProductOrderTest : public SalesTest {
 protected:
  static constexpr int kProductsMade = int(ProductOrder::kStep) + 900;

  void SetUp() override {
    SalesTest::SetUp();
    ASSERT_TRUE(store().batch([&] {
      for (int i = 0; i < kProductsMade; ++i) {
        // 7919 is prime, so unless it divides kProductsMade each k below that count comes up once,
        // in scattered order. The 64-bit product keeps i * 7919 from overflowing int.
        const int k = int((int64_t(i) * 7919) % kProductsMade);
        const char* stems[] = {"товар ", "Товар ", "tovar ", "ТОВАР "};
        // Values of k that lie 1500 apart share a number but take the next stem: k = 3 gives ТОВАР
        // 3 and k = 1503 gives товар 3, equal but for case. Names repeat exactly at a distance of
        // 6000.
        Json p{{"name", stems[(k + k / 1500) % 4] + std::to_string(k % 1500)}, {"price", 1}};
        if (k % 97 == 0) p["name"] = k;
        if (k % 5 == 0) p["active"] = false;
        if (k % 3 == 0) p["stock"] = k % 7;
        if (k % 3 == 0) p["minQty"] = 3;
        if (k % 4 != 0) p["barcode"] = k % 8 == 1 ? " " : std::to_string(k);
        Rec r = store().put(kProducts, p);
        if (!r) return false;
        if (k % 50 == 0 && !store().remove(kProducts, records::uuidOf(*r))) return false;
      }
      return true;
    }));
  }

  // The catalogue order and its facts as the screen worked them out before.
  static void expectPrefix(ProductOrder& order, const std::vector<Rec>& plain) {
    // Asking for 0 sets no minimum, so the list may have whatever length the order has ready; what
    // is checked is that it matches the start of plain.
    const auto list = order.first(0);
    ASSERT_LE(list->size(), plain.size());
    ASSERT_EQ(order.facts().size(), list->size());
    for (size_t i = 0; i < list->size(); ++i) {
      // Compares addresses: the order must hold the store's own record objects, not equal copies.
      ASSERT_EQ((*list)[i].get(), plain[i].get()) << "at " << i;
      const Json& p = *plain[i];
      const ProductOrder::Facts& f = order.facts()[i];
      const Json& a = member(p, "active");
      EXPECT_EQ(f.hidden, a.is_boolean() && !a.get<bool>()) << i;
      EXPECT_EQ(f.low, Biz::lowStock(p)) << i;
      EXPECT_EQ(f.noCode, member(p, "barcode").is_null() || textOf(member(p, "barcode")).trimmed().isEmpty()) << i;
    }
  }

  static void expectCounts(const ProductOrder& order, const std::vector<Rec>& plain) {
    ProductOrder::Counts c;
    for (const Rec& r : plain) {
      const Json& a = member(*r, "active");
      const bool hidden = a.is_boolean() && !a.get<bool>();
      ++c.all;
      // A hidden product is left out of the low count, though its own low fact may be true; the
      // other counts take it in.
      if (!hidden && Biz::lowStock(*r)) ++c.low;
      if (member(*r, "barcode").is_null() || textOf(member(*r, "barcode")).trimmed().isEmpty()) ++c.noCode;
      if (hidden) ++c.hidden;
    }
    EXPECT_EQ(order.counts().all, c.all);
    EXPECT_EQ(order.counts().low, c.low);
    EXPECT_EQ(order.counts().noCode, c.noCode);
    EXPECT_EQ(order.counts().hidden, c.hidden);
  }
};

constexpr size_t kStepRead = SIZE_MAX;  // one idle step instead of a read

struct Reads {
  const char* name;
  std::vector<size_t> reads;
};

class ProductOrderReads : public ProductOrderTest, public ::testing::WithParamInterface<Reads> {};

TEST_P(ProductOrderReads, any_pieces_read_are_the_catalogue_order_and_the_whole_is_it) {
  const std::vector<Rec> plain = Biz::products(false);
  // From the records alone, and from the keys the store keeps of them.
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept);
    ProductOrder order = kept ? ProductOrder(store().raw(kProducts), store().productKeys())
                              : ProductOrder(store().raw(kProducts));
    ASSERT_EQ(order.size(), plain.size());
    expectCounts(order, plain);
    for (const size_t n : GetParam().reads) {
      if (n == kStepRead) {
        order.step();
      } else {
        // A read may return more than was asked for, but less only when the catalogue ends first.
        EXPECT_GE(order.first(n)->size(), std::min(n, plain.size()));
      }
      expectPrefix(order, plain);
    }
    EXPECT_EQ(*order.all(), plain);
    EXPECT_TRUE(order.complete());
    expectPrefix(order, plain);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ProductOrderReads,
    ::testing::Values(Reads{"nothing_first", {0}}, Reads{"one", {1}}, Reads{"screenfuls", {60, 120, 180, 300, 301}},
                      Reads{"idle_steps", {kStepRead, kStepRead, kStepRead}},
                      Reads{"screenful_then_steps_then_more", {60, kStepRead, 5000, kStepRead}},
                      Reads{"beyond_the_end", {100000}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProductOrderTest, replaced_records_take_their_places_with_their_new_facts) {
  // Replaces with nothing asked for yet, with a part read, and after a read past the end.
  for (const size_t ordered : {size_t(0), size_t(300), size_t(100000)}) {
    SCOPED_TRACE(ordered);
    ProductOrder order(store().raw(kProducts));
    (void)order.first(ordered);
    // Holds the old records, so the addresses that serve as keys of newer stay valid after put
    // stores their successors.
    const std::vector<Rec> before = store().raw(kProducts);
    // A receipt, a sale that empties the stock, a product hidden and one
    // shown again: names, uuids and deletion stay.
    std::unordered_map<const Json*, Rec> newer;
    for (const size_t at : {size_t(3), size_t(40), before.size() / 2, before.size() - 1}) {
      Json p = *before[at];
      if (records::isDeleted(p)) continue;
      // At 3 this and the next lines give stock 0, hidden and a blank code; at 40 they give stock
      // 100, shown and code 77.
      p["stock"] = at % 2 ? 0 : 100;
      p["minQty"] = 5;
      p["active"] = at % 3 != 0;
      p["barcode"] = at % 4 ? "" : "77";
      Rec r = store().put(kProducts, p);
      ASSERT_TRUE(r);
      newer.emplace(before[at].get(), r);
    }
    ASSERT_GE(newer.size(), 2u);
    order.replace(newer);
    const std::vector<Rec> plain = Biz::products(false);
    expectCounts(order, plain);
    expectPrefix(order, plain);
    EXPECT_EQ(*order.all(), plain);
  }
}

}  // namespace
