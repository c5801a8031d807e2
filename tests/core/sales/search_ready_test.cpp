// The product search is made ready on idle before the first keystroke; what
// it finds must still follow the catalogue: a pulled change and a batch that
// was rolled back.

#include "tests/core/sales/sales_fixture.h"

namespace {

// Three stored products get their search keys prepared under virtual time; the tests then change
// the catalogue through the store and search again. Each search takes a fresh product list, so
// keys left over from an earlier state would show up as a wrong result. Expected lists are
// compared in order, which checks the ranking too.
const QString kProducts = QStringLiteral("products");

QStringList names(const std::vector<Rec>& found) {
  QStringList out;
  for (const Rec& r : found) out << textOf(member(*r, "name"));
  return out;
}

class SearchReady : public SalesTest {
 protected:
  void SetUp() override {
    SalesTest::SetUp();
    product(Json{{"uuid", "a"}, {"name", "Молоко домашнее"}, {"barcode", "4601"}});
    product(Json{{"uuid", "b"}, {"name", "Молоко топлёное"}, {"barcode", "4602"}});
    product(Json{{"uuid", "c"}, {"name", "Хлеб"}, {"barcode", "4603"}});
    Biz::prepareSearch(App::I().store(), Biz::products());
    // Moves virtual time on by 100 ms in ten steps, giving the idle preparation several turns
    // before a test searches.
    for (int i = 0; i < 10; ++i) time().advance(async::ms(10));
  }
  QStringList find(const char* q) { return names(Biz::findProducts(Biz::products(), QString::fromUtf8(q))); }
};

TEST_F(SearchReady, finds_from_the_prepared_keys) {
  EXPECT_EQ(find("молоко"), (QStringList{"Молоко домашнее", "Молоко топлёное"}));
  // No name holds a digit, so these three match by barcode alone.
  EXPECT_EQ(find("460"), (QStringList{"Молоко домашнее", "Молоко топлёное", "Хлеб"}));
}

TEST_F(SearchReady, a_pulled_change_is_found_under_its_new_name_and_code) {
  // Shows that the old name was found before the change; without this, its absence later would
  // prove nothing.
  ASSERT_EQ(find("молоко").size(), 2);
  ASSERT_TRUE(store().applyRemote(kProducts, Json{{"uuid", "b"},
                                                  {"name", "Кефир"},
                                                  {"barcode", "7700"},
                                                  {"updatedAt", "2099-01-01T00:00:00.000Z"}}));
  EXPECT_EQ(find("молоко"), (QStringList{"Молоко домашнее"}));
  EXPECT_EQ(find("кефир"), (QStringList{"Кефир"}));
  EXPECT_EQ(find("7700"), (QStringList{"Кефир"}));
  EXPECT_TRUE(find("4602").isEmpty());
}

TEST_F(SearchReady, a_rolled_back_batch_leaves_the_search_as_it_was) {
  ASSERT_EQ(find("хлеб").size(), 1);
  // Returning false undoes both writes, the local put and the pulled record, and batch itself then
  // gives false.
  EXPECT_FALSE(store().batch([&] {
    Json c = *store().get(kProducts, "c");
    c["name"] = "Сыр";
    store().put(kProducts, c);
    store().applyRemote(kProducts, Json{{"uuid", "n"}, {"name", "Сырок"}, {"updatedAt", "2099-01-01T00:00:00.000Z"}});
    return false;
  }));
  // Both the renamed c and the new n would match here, so one empty result covers both writes.
  EXPECT_TRUE(find("сыр").isEmpty());
  EXPECT_EQ(find("хлеб"), (QStringList{"Хлеб"}));
}

TEST_F(SearchReady, a_change_while_preparing_leaves_no_stale_list_behind) {
  // Prepared for one list, then the catalogue changed before it finished.
  Biz::prepareSearch(App::I().store(), Biz::products());
  product(Json{{"uuid", "d"}, {"name", "Молоко козье"}});
  for (int i = 0; i < 10; ++i) time().advance(async::ms(10));
  // The late product d comes second, by name, not last as it was stored.
  EXPECT_EQ(find("молоко"), (QStringList{"Молоко домашнее", "Молоко козье", "Молоко топлёное"}));
}

}  // namespace
