/*
 * Checks that the table of lower-cased names and flags which the store keeps for its products
 * stays equal to one worked out afresh from the records. Every case starts from the same thirty
 * products, makes one kind of change through the store and compares the two position by position,
 * then reopens the store and compares again. The changes cover local writes, pulled records, stock
 * operations and batches that are undone.
 */
#include "core/store/product_keys.h"

#include "tests/core/store/store_fixture.h"

#include <functional>

namespace {

const QString kProducts = QStringLiteral("products");

// The table the store keeps must be what a fresh look at its records gives,
// position by position, after any kind of change.
void expectInStep(Store& store) {
  const std::vector<Rec> raw = store.raw(kProducts);
  const ProductKeys& kept = store.productKeys();
  // Sizes must match before the loop, since both sides are read by the same index.
  ASSERT_EQ(kept.size(), raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    const Json& p = *raw[i];
    EXPECT_EQ(kept.key(i).toString(), textOf(member(p, "name")).toLower()) << i;
    const ProductKeys::Facts f = kept.facts(i);
    EXPECT_EQ(f.deleted, records::isDeleted(p)) << i;
    // Only a boolean false hides a product; null or the number 0 does not equal it.
    EXPECT_EQ(f.hidden, member(p, "active") == Json(false)) << i;
    EXPECT_EQ(f.low, records::lowStock(p)) << i;
    EXPECT_EQ(f.noCode, textOf(member(p, "barcode")).trimmed().isEmpty()) << i;
  }
}

// The result of run says whether the change went as the case intends, so a case about a failed
// batch returns true when the batch was refused.
struct Change {
  const char* name;
  std::function<bool(Store&)> run;
};

// Lets a failing test print the case by name, as std::function has no readable form.
void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class ProductKeysInStep : public StoreTest, public ::testing::WithParamInterface<Change> {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Stock runs from 0 to 3 around a minQty of 2, and every third product has an empty barcode,
    // so the flags differ between neighbours: p3 has no code, p4 has "464".
    ASSERT_TRUE(store->batch([&] {
      for (int i = 0; i < 30; ++i) {
        Json p{{"uuid", "p" + std::to_string(i)}, {"name", "Товар " + std::to_string(i)}, {"stock", i % 4},
               {"minQty", 2}, {"barcode", i % 3 ? std::to_string(460 + i) : ""}};
        if (!store->put(kProducts, p)) return false;
      }
      return true;
    }));
  }
};

TEST_P(ProductKeysInStep, after_the_change_and_after_reopening) {
  ASSERT_TRUE(GetParam().run(*store));
  expectInStep(*store);
  // The first comparison sees the table as updated in place, the second as it stands after a fresh
  // opening.
  reopen();
  expectInStep(*store);
}

Json named(const char* uuid, const char* name) { return Json{{"uuid", uuid}, {"name", name}}; }

INSTANTIATE_TEST_SUITE_P(
    Changes, ProductKeysInStep,
    ::testing::Values(
        Change{"added", [](Store& s) { return s.put(kProducts, named("n1", "ЯБЛОКО Зелёное")) != nullptr; }},
        Change{"renamed", [](Store& s) { return s.put(kProducts, named("p3", "Ёжик ΣΑΣ")) != nullptr; }},
        Change{"renamed_many_times",
               [](Store& s) {
                 // Old keys pile up and the table is written anew.
                 for (int i = 0; i < 3000; ++i)
                   if (!s.put(kProducts, named(i % 2 ? "p1" : "p2", i % 3 ? "Очень длинное имя товара" : "Кефир")))
                     return false;
                 // Odd turns rename p1 and even ones p2, with the short name on every third turn:
                 // p1 gets the long name at 1, the short one at 3 and the long one at 5.
                 return true;
               }},
        Change{"hidden_and_blank_code",
               [](Store& s) {
                 return s.put(kProducts, Json{{"uuid", "p4"}, {"active", false}, {"barcode", "  "}}) != nullptr;
               }},
        Change{"removed", [](Store& s) { return s.remove(kProducts, "p5"); }},
        Change{"pulled",
               [](Store& s) {
                 // p6 exists already and r1 does not, so one pull changes a row and the other adds
                 // one.
                 return s.applyRemote(kProducts, Json{{"uuid", "p6"}, {"name", "С сервера"}, {"stock", 0},
                                                      {"updatedAt", "2030-01-01T00:00:00.000Z"}}) &&
                        s.applyRemote(kProducts, Json{{"uuid", "r1"}, {"name", "Новый с сервера"},
                                                      {"updatedAt", "2030-01-01T00:00:00.000Z"}});
               }},
        Change{"stock_operation",
               [](Store& s) {
                 // p7 starts with a stock of 3 (7 % 4), and the delta takes all of it, so the low
                 // flag has to follow a change that never writes the name.
                 return s.addStockOp(Json{{"uuid", "o1"}, {"productId", "p7"}, {"delta", -3}, {"kind", "order"}});
               }},
        Change{"variations",
               [](Store& s) {
                 const Json vars = Json::array({Json{{"id", "v1"}, {"stock", 1}}, Json{{"id", "v2"}, {"stock", 0}}});
                 return s.put(kProducts, Json{{"uuid", "p8"}, {"hasVariations", true}, {"variations", vars}}) !=
                        nullptr;
               }},
        Change{"failed_batch",
               [](Store& s) {
                 // Everything inside is undone, the keys with it.
                 const bool ok = s.batch([&] {
                   // The results are ignored because the batch returns false anyway; a rename, two
                   // additions and a removal must all be undone, leaving thirty products.
                   s.put(kProducts, named("p9", "Переименован"));
                   s.put(kProducts, named("n2", "Добавлен"));
                   s.put(kProducts, named("n3", "И ещё один"));
                   s.remove(kProducts, "p10");
                   return false;
                 });
                 return !ok;
               }},
        Change{"batch_of_changes_then_failed_one",
               [](Store& s) {
                 const bool kept = s.batch([&] {
                   return s.put(kProducts, named("p11", "Первый")) && s.put(kProducts, named("n4", "Второй"));
                 });
                 // n4 was committed by the first batch, so undoing this one must bring back its
                 // name "Второй", not drop the row, while n5 must vanish.
                 const bool undone = s.batch([&] {
                   s.put(kProducts, named("n4", "Третий"));
                   s.put(kProducts, named("n5", "Четвёртый"));
                   return false;
                 });
                 return kept && !undone;
               }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
