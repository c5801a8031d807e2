// The barcode index lives with the store's products and must follow every
// kind of change: a scan answered from a stale index would sell the wrong
// product or none.

#include "tests/core/sales/sales_fixture.h"

namespace {

const QString kProducts = QStringLiteral("products");

// What a scan must find after a change: the product name for each code, or
// nothing ("").
struct Change {
  const char* name;
  std::function<void(Store&)> change;
  std::vector<std::pair<const char*, const char*>> scans;
};

Json pulled(const char* uuid, const char* barcode, const char* name, bool deleted = false) {
  return Json{{"uuid", uuid},       {"name", name},         {"barcode", barcode},
              {"deleted", deleted}, {"updatedAt", "2099-01-01T00:00:00.000Z"}};
}

const Change kChanges[] = {
    {"a_local_edit_moves_the_code",
     [](Store& s) {
       Json a = *s.get(kProducts, "a");
       a["barcode"] = "999";
       s.put(kProducts, a);
     },
     {{"111", "C"}, {"999", "A"}, {"222", "B"}}},
    {"a_removed_product_is_not_found_and_uncovers_the_next",
     [](Store& s) { s.remove(kProducts, "a"); },
     {{"111", "C"}, {"222", "B"}}},
    {"a_pulled_change_moves_the_code", [](Store& s) { s.applyRemote(kProducts, pulled("b", " 333 ", "B2")); },
     {{"222", ""}, {"333", "B2"}, {"111", "A"}}},
    {"a_pulled_new_product_is_found", [](Store& s) { s.applyRemote(kProducts, pulled("n", "444", "N")); },
     {{"444", "N"}}},
    {"a_pulled_delete_uncovers_the_next", [](Store& s) { s.applyRemote(kProducts, pulled("a", "111", "A", true)); },
     {{"111", "C"}}},
    {"a_stock_operation_keeps_the_stored_copy",
     [](Store& s) { s.stockOp(QStringLiteral("order"), QStringLiteral("b"), std::nullopt, -1.0, std::nullopt); },
     {{"222", "B"}}},
    {"a_rolled_back_batch_leaves_the_codes_as_they_were",
     [](Store& s) {
       EXPECT_FALSE(s.batch([&] {
         Json a = *s.get(kProducts, "a");
         a["barcode"] = "999";
         s.put(kProducts, a);
         s.remove(kProducts, "c");
         s.applyRemote(kProducts, pulled("b", "555", "B3"));
         s.applyRemote(kProducts, pulled("n", "222", "N"));
         s.put(kProducts, Json{{"uuid", "m"}, {"name", "M"}, {"barcode", "666"}});
         return false;
       }));
     },
     {{"111", "A"}, {"222", "B"}, {"999", ""}, {"555", ""}, {"666", ""}}},
};

class BarcodeIndex : public SalesTest, public ::testing::WithParamInterface<Change> {};

TEST_P(BarcodeIndex, a_scan_finds_what_the_catalogue_holds_after_the_change) {
  product(Json{{"uuid", "a"}, {"name", "A"}, {"barcode", "111"}});
  product(Json{{"uuid", "b"}, {"name", "B"}, {"barcode", "222"}, {"stock", 5}});
  product(Json{{"uuid", "c"}, {"name", "C"}, {"barcode", " 111"}});  // the same code, written later
  GetParam().change(store());
  for (const auto& [code, name] : GetParam().scans) {
    const Rec found = Biz::byBarcode(QString::fromUtf8(code));
    EXPECT_EQ(found ? textOf(member(*found, "name")) : QString(), QString::fromUtf8(name)) << code;
    // The index answers exactly what a look through the catalogue would.
    Rec walked;
    for (const Rec& r : store().all(kProducts))
      if (textOf(member(*r, "barcode")).trimmed() == QString::fromUtf8(code)) {
        walked = r;
        break;
      }
    EXPECT_EQ(found, walked) << code;
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, BarcodeIndex, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });

}  // namespace
