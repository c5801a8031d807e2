// Reads that fail are failures: a query the database could not run answers
// none, never an empty list or zero figures (a failed report must not read as
// a period without sales), and a write that could not read the stored record
// it merges over writes nothing.

#include "tests/core/store/store_fixture.h"

#include <functional>

namespace {

const QString kOrders = QStringLiteral("orders");

struct QueryCase {
  const char* name;
  // True when the query gave an answer.
  std::function<bool(Store&)> answers;
};

class QueryFailure : public StoreTest, public ::testing::WithParamInterface<QueryCase> {
 protected:
  // The record table and the report's table are out of reach for every
  // later read, as an I/O error or a damaged file would leave them; records
  // kept in memory stay readable.
  void loseTheTable() {
    ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE rec RENAME TO rec_away")));
    ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE sales RENAME TO sales_away")));
  }
  void bringItBack() {
    ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE rec_away RENAME TO rec")));
    ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE sales_away RENAME TO sales")));
  }
};

TEST_P(QueryFailure, answers_none_while_the_table_is_unreadable_and_again_after) {
  ASSERT_TRUE(store->applyRemote(kOrders, J(R"({"uuid":"o1","code":3,"clientId":"k","total":10,"paid":false,)"
                                           R"("createdAt":"2025-03-01T10:00:00.000Z"})")));
  ASSERT_TRUE(GetParam().answers(*store)) << "a sound table answers";
  loseTheTable();
  EXPECT_FALSE(GetParam().answers(*store));
  EXPECT_EQ(store->error(), QStringLiteral("db"));
  bringItBack();
  EXPECT_TRUE(GetParam().answers(*store)) << store->error().toStdString();
}

// Order lists and summaries read the rows while the order index is off (the
// index answers from memory; see below).
const QueryCase kQueries[] = {
    {"orders",
     [](Store& s) {
       s._useOrderIndex(false);
       return s.orders(std::nullopt, std::nullopt, "all", std::nullopt, 10, "").has_value();
     }},
    {"orders_summary",
     [](Store& s) {
       s._useOrderIndex(false);
       return s.ordersSummary(std::nullopt, "all", std::nullopt, "").has_value();
     }},
    {"max_order_code_of_a_day", [](Store& s) { return s.maxOrderCode(QStringLiteral("2025-03-01")).has_value(); }},
    {"last_order", [](Store& s) { return s.lastOrder().has_value(); }},
    {"notes_for", [](Store& s) { return s.notesFor(QStringLiteral("o1")).has_value(); }},
    {"touched_between", [](Store& s) { return s.touchedBetween(kOrders, QStringLiteral("2025")).has_value(); }},
    {"client_stats", [](Store& s) { return s.clientStats(QStringLiteral("k")).has_value(); }},
    {"all_client_stats", [](Store& s) { return s.allClientStats().has_value(); }},
    {"report", [](Store& s) { return s.report(std::nullopt, QStringLiteral("2025"), 0, QStringLiteral("2026")).has_value(); }},
    {"report_of_one_employee",
     [](Store& s) { return s.report(QStringLiteral("e1"), QStringLiteral("2025"), 0, QStringLiteral("2026")).has_value(); }},
};

INSTANTIATE_TEST_SUITE_P(StoreQueries, QueryFailure, ::testing::ValuesIn(kQueries),
                         [](const ::testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

// The code counter reads the codes once and then follows the writes, so only
// its first ask can meet an unreadable table.
TEST_F(StoreTest, the_code_counter_answers_none_on_a_first_ask_the_table_refuses_and_from_memory_after) {
  ASSERT_TRUE(store->applyRemote(QStringLiteral("orders"), J(R"({"uuid":"o1","code":3})")));
  reopen();
  ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE rec RENAME TO rec_away")));
  EXPECT_FALSE(store->maxOrderCode());
  EXPECT_EQ(store->error(), QStringLiteral("db"));
  ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE rec_away RENAME TO rec")));
  EXPECT_EQ(store->maxOrderCode(), 3);
  ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE rec RENAME TO rec_away")));
  EXPECT_EQ(store->maxOrderCode(), 3);
  ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE rec_away RENAME TO rec")));
}

// The order index counts from memory, but a list still reads the records it
// shows that are not among the recently used ones.
TEST_F(StoreTest, an_order_list_from_the_index_answers_none_when_its_records_cannot_be_read) {
  ASSERT_TRUE(store->applyRemote(kOrders, J(R"({"uuid":"o1","code":3,"total":10,"createdAt":"2025-03-01T10:00:00.000Z"})")));
  reopen();
  ASSERT_TRUE(store->ordersIndexed());
  ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE rec RENAME TO rec_away")));
  EXPECT_FALSE(store->orders(std::nullopt, std::nullopt, "all", std::nullopt, 10, "3"));
  EXPECT_EQ(store->error(), QStringLiteral("db"));
  EXPECT_EQ(store->ordersSummary(std::nullopt, "all", std::nullopt, "3"), std::make_pair(int64_t(1), 10.0));
  ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE rec_away RENAME TO rec")));
  const auto list = store->orders(std::nullopt, std::nullopt, "all", std::nullopt, 10, "3");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);
}

TEST_F(StoreTest, a_query_that_finds_nothing_is_an_answer_not_a_failure) {
  EXPECT_EQ(store->orders(std::nullopt, std::nullopt, "all", std::nullopt, 10, ""), std::vector<Rec>());
  EXPECT_EQ(store->maxOrderCode(), 0);
  EXPECT_EQ(store->lastOrder(), Rec());
  const auto report = store->report(std::nullopt, QStringLiteral("2025"), 0, QStringLiteral("2026"));
  ASSERT_TRUE(report);
  EXPECT_EQ(report->count, 0);
}

// Reads of order rows fail while writes still go through: the table sits
// behind a view whose order texts cannot be read.
class UnreadableOrders : public StoreTest {
 protected:
  void plant() {
    for (const char* text :
         {"ALTER TABLE rec RENAME TO rec_real",
          "CREATE VIEW rec AS SELECT c, uuid, CASE WHEN c='orders' THEN json('{') ELSE j END AS j, created, updated, "
          "deleted, dirty, client, ref, status, paid, paid_at, code, total, discount, prepaid, method, source, actor, "
          "hay FROM rec_real",
          "CREATE TRIGGER rec_in INSTEAD OF INSERT ON rec BEGIN INSERT OR REPLACE INTO rec_real VALUES (NEW.c, "
          "NEW.uuid, NEW.j, NEW.created, NEW.updated, NEW.deleted, NEW.dirty, NEW.client, NEW.ref, NEW.status, "
          "NEW.paid, NEW.paid_at, NEW.code, NEW.total, NEW.discount, NEW.prepaid, NEW.method, NEW.source, NEW.actor, "
          "NEW.hay); END"})
      ASSERT_TRUE(execPeek(QString::fromLatin1(text))) << text << " " << peek().message().toStdString();
  }
};

TEST_F(UnreadableOrders, a_write_over_an_unreadable_stored_record_writes_nothing) {
  ASSERT_TRUE(store->put(kOrders, J(R"({"uuid":"o1","code":3,"total":250,"items":[{"name":"Хлеб"}]})")));
  reopen();  // nothing of it cached
  plant();
  EXPECT_FALSE(store->put(kOrders, J(R"({"uuid":"o1","status":"done"})")));
  EXPECT_EQ(store->error(), QStringLiteral("db"));
  const QStringList stored = column(QStringLiteral("SELECT j FROM rec_real WHERE uuid='o1'"));
  ASSERT_EQ(stored.size(), 1);
  const Json kept = J(stored[0].toUtf8().constData());
  EXPECT_EQ(kept["total"], 250);
  EXPECT_EQ(kept["items"].size(), 1u);
  // A record that is simply not there yet is written as before.
  EXPECT_TRUE(store->put(QStringLiteral("clients"), J(R"({"uuid":"c1"})")));
}

}  // namespace
