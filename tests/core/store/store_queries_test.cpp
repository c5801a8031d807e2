/*
 * Checks what the store answers about orders, order notes, clients and sales over rows the tests
 * write themselves. Records go in as JSON through pulledOrder, applyRemote or put, and the answers
 * are compared as joined order codes or as figures worked out by hand. Where an answer may come
 * from an index or from memory, it is set beside a read through the fixture's second connection,
 * which shares nothing with the store but the database on disk. That connection sees committed
 * rows only, so such comparisons come after a write or batch has ended.
 */
#include "core/base/iso_time.h"
#include "core/base/util.h"
#include "tests/core/store/store_fixture.h"
#include "tests/support/cases.h"

namespace {

const QString kOrders = QStringLiteral("orders");

class StoreQueries : public StoreTest {
 protected:
  // Turns a result into its order codes as text, in the order the store gave them. An empty
  // optional means the read failed: the test is marked failed with the store's own error, and the
  // code goes on with an empty list so that the caller's comparison still runs.
  QStringList codes(const std::optional<std::vector<Rec>>& recs) {
    EXPECT_TRUE(recs) << store->error().toStdString();
    QStringList out;
    for (const Rec& r : recs.value_or(std::vector<Rec>())) out << textOf((*r)["code"]);
    return out;
  }
  // Leaves staff, client and start date open and takes up to 100 rows, so only the status filter
  // and the search text can narrow the list.
  QStringList find(const QString& query, const QString& filter = QStringLiteral("all")) {
    return codes(store->orders(std::nullopt, std::nullopt, filter, std::nullopt, 100, query));
  }
};

// ---- order lists ----

struct SearchCase {
  const char* query;
  // Expected codes joined by commas, newest order first; an empty string means that no order
  // matches.
  const char* codes;
};

class OrderSearch : public StoreQueries, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(OrderSearch, matches_literally_and_ignores_case) {
  pulledOrder("a", "2025-03-01T10:00:00.000Z", J(R"({"code":1,"clientName":"Анна 50%","items":[{"name":"Хлеб"}]})"));
  pulledOrder("b", "2025-03-02T10:00:00.000Z", J(R"({"code":2,"clientName":"Борис 500","clientPhone":"+7 900"})"));
  pulledOrder("c", "2025-03-03T10:00:00.000Z", J(R"({"code":3,"clientName":"a_b","items":[{"name":"Молоко"}]})"));
  // The raw string hands the JSON parser two backslashes, which it reads as one, so the stored
  // name holds a single backslash. The C++ escapes in the case table come down to one as well.
  // This order is also the near miss for "a_b": read as a wildcard, the underscore would match
  // "axb".
  pulledOrder("d", "2025-03-04T10:00:00.000Z", J(R"({"code":4,"clientName":"axb C:\\dir"})"));
  EXPECT_EQ(find(GetParam().query).join(","), QString::fromUtf8(GetParam().codes));
}

INSTANTIATE_TEST_SUITE_P(StoreQueries, OrderSearch,
                         ::testing::Values(SearchCase{"0%", "1"},                // not "any text after 0"
                                           SearchCase{"a_b", "3"},               // not "a, any letter, b"
                                           SearchCase{"c:\\dir", "4"},           // a backslash is a backslash
                                           SearchCase{"\\", "4"},
                                           SearchCase{"  ХЛЕБ ", "1"},           // trimmed, any case
                                           SearchCase{"молоко", "3"},
                                           SearchCase{"+7 9", "2"},
                                           SearchCase{"   ", "4,3,2,1"},       // only spaces: no condition
                                           SearchCase{"нет такого", ""}),
                         CaseIndexName());

TEST_F(StoreQueries, filters_keep_to_their_statuses_and_lists_go_newest_first) {
  const char* statuses[] = {"done", "canceled", "returned", "reserved", "new", "done"};
  for (int i = 0; i < 6; ++i) {
    // The loop index counts from 0 and the code from 1, so the record "o4" is the order with code
    // 5, the only "new" one. Only code 6 is paid, only code 1 is offline, and codes 1 and 2 belong
    // to "e1". The day of March equals the code.
    Json o{{"code", i + 1}, {"status", statuses[i]}, {"paid", i == 5}, {"total", 10.0 * (i + 1)},
           {"source", i == 0 ? "offline" : "catalog"}, {"actorEmployeeId", i < 2 ? "e1" : ""}, {"clientId", "k"}};
    pulledOrder(("o" + std::to_string(i)).c_str(), ("2025-03-0" + std::to_string(i + 1) + "T10:00:00.000Z").c_str(), o);
  }
  store->remove(kOrders, "o4");  // deleted orders never show
  EXPECT_EQ(find("", "all").join(","), "6,4,3,2,1");
  // Codes 2, 3 and 4 are not paid either, but canceled, returned and reserved orders are not
  // counted as owing, which leaves code 1.
  EXPECT_EQ(find("", "unpaid").join(","), "1");
  // This filter takes in returned orders as well as canceled ones.
  EXPECT_EQ(find("", "canceled").join(","), "3,2");
  EXPECT_EQ(find("", "offline").join(","), "1");
  EXPECT_EQ(codes(store->orders(QStringLiteral("e1"), std::nullopt, "all", std::nullopt, 100, "")).join(","), "2,1");
  // An empty employee id is a condition of its own, meaning orders with no employee; only nullopt
  // switches the condition off.
  EXPECT_EQ(codes(store->orders(QStringLiteral(""), std::nullopt, "all", std::nullopt, 100, "")).join(","), "6,4,3");
  // Codes 3, 4 and 6 are dated on or after 3 March, and the limit of 2 then keeps the newest two.
  EXPECT_EQ(codes(store->orders(std::nullopt, QStringLiteral("k"), "all", QStringLiteral("2025-03-03"), 2, "")).join(","),
            "6,4");

  // The count takes every match; the sum leaves out canceled, returned and reserved.
  const auto [n, sum] = store->ordersSummary(std::nullopt, "all", std::nullopt, "").value();
  EXPECT_EQ(n, 5);
  EXPECT_DOUBLE_EQ(sum, 10.0 + 60.0);
}

// Codes from 999999999 up are treated as foreign and do not move the counter. A deleted order
// still holds its number, and a code that came as the text "7" counts as 7. A start date restricts
// the search to orders created from then on; with no code left to find, the answer is 0 and not a
// failure.
TEST_F(StoreQueries, max_order_code_skips_foreign_codes_and_counts_deleted_orders) {
  EXPECT_EQ(store->maxOrderCode(), 0);
  pulledOrder("a", "2025-03-01T10:00:00.000Z", J(R"({"code":41})"));
  pulledOrder("b", "2025-03-02T10:00:00.000Z", J(R"({"code":999999999})"));
  pulledOrder("c", "2025-03-03T10:00:00.000Z", J(R"({"code":"7","deleted":true})"));
  EXPECT_EQ(store->maxOrderCode(), 41);
  EXPECT_EQ(store->maxOrderCode(QStringLiteral("2025-03-02T00:00:00.000Z")), 7);
  EXPECT_EQ(store->maxOrderCode(QStringLiteral("2025-04-01T00:00:00.000Z")), 0);
}

// The counter keeps the highest code in memory after its first read; after
// every kind of write it must say what a fresh read of the table says.
TEST_F(StoreQueries, the_code_counter_follows_every_write_as_a_fresh_read_would) {
  pulledOrder("a", "2025-03-01T10:00:00.000Z", J(R"({"code":5})"));
  pulledOrder("b", "2025-03-02T10:00:00.000Z", J(R"({"code":9})"));
  // This first question loads the counter into memory. Without it the steps below would test plain
  // reads of the table instead of how the kept value follows a write.
  ASSERT_EQ(store->maxOrderCode(), 9);
  struct Step {
    const char* what;
    // True means the step went as planned. The rollback steps write first and then return false
    // from inside the batch, so they negate its result: true there says that the batch was
    // refused.
    std::function<bool()> write;
  };
  const Step steps[] = {
      {"a new order with a higher code", [&] { return store->put(kOrders, J(R"({"uuid":"c","code":12})")) != nullptr; }},
      {"a foreign code", [&] { return store->applyRemote(kOrders, J(R"({"uuid":"x","code":999999999})")); }},
      {"deleting the top order", [&] { return store->remove(kOrders, "c"); }},
      {"a pulled top order", [&] { return store->applyRemote(kOrders, J(R"({"uuid":"p","code":20})")); }},
      {"the pulled top order takes a lower code", [&] { return store->applyRemote(kOrders, J(R"({"uuid":"p","code":4})")); }},
      {"the top order takes a foreign code", [&] { return store->put(kOrders, J(R"({"uuid":"c","code":1000000001})")) != nullptr; }},
      {"a rolled-back batch with a higher code",
       [&] { return !store->batch([&] { return store->put(kOrders, J(R"({"uuid":"r","code":77})")) && false; }); }},
      {"a rolled-back batch that lowers the top",
       [&] { return !store->batch([&] { return store->applyRemote(kOrders, J(R"({"uuid":"b","code":1})")) && false; }); }},
      {"a batch that lowers the top then raises another",
       [&] {
         // Lowering the top means the next highest code has to be found again, and the second
         // write comes before the batch ends. Here "b" drops from 9 to 2 and "d" arrives with 6,
         // while "a" holds 5 and "p" holds 4, so the answer must be 6.
         return store->batch([&] {
           return store->applyRemote(kOrders, J(R"({"uuid":"b","code":2})")) &&
                  store->put(kOrders, J(R"({"uuid":"d","code":6})")) != nullptr;
         });
       }},
      {"an order without a code", [&] { return store->put(kOrders, J(R"({"uuid":"e"})")) != nullptr; }},
  };
  // The steps build on each other in one store, so their order matters: "p" must be pulled with 20
  // before it can fall to 4.
  for (const Step& step : steps) {
    ASSERT_TRUE(step.write()) << step.what;
    const QStringList fresh =
        column(QStringLiteral("SELECT COALESCE(MAX(code), 0) FROM rec WHERE c='orders' AND code < 999999999"));
    // A failed read becomes -1, which cannot equal the fresh figure, because "a" keeps code 5
    // throughout.
    EXPECT_EQ(QString::number(store->maxOrderCode().value_or(-1)), fresh.value(0)) << step.what;
  }
}

// A sale asks for the top code inside its own batch. That answer is kept
// once the batch commits (no walk of every order on the next sale), and a
// rolled-back batch leaves the counter saying what a fresh read says.
struct BatchAsk {
  const char* name;
  bool writeBeforeAsk;  // the batch writes a higher code before it asks
  bool commit;
  int64_t top;          // the counter's answer after the batch
};
// GoogleTest finds this by argument type and prints the case's name in its messages in place of
// the raw bytes of the struct.
void PrintTo(const BatchAsk& c, std::ostream* os) { *os << c.name; }

class CodeCounterInBatch : public StoreQueries, public ::testing::WithParamInterface<BatchAsk> {};

TEST_P(CodeCounterInBatch, keeps_a_committed_answer_and_forgets_a_rolled_back_one) {
  const BatchAsk& c = GetParam();
  pulledOrder("a", "2025-03-01T10:00:00.000Z", J(R"({"code":9})"));
  reopen();  // nothing asked yet: the counter is empty
  const bool done = store->batch([&] {
    if (c.writeBeforeAsk && !store->put(kOrders, J(R"({"uuid":"b","code":30})"))) return false;
    const auto top = store->maxOrderCode();
    if (!top) return false;
    // In the ask-first cases the sale takes the next number: the top is 9, so "b" gets 10. The
    // kept answer must therefore move on with a write made after the question, not stay at 9.
    if (!c.writeBeforeAsk && !store->put(kOrders, Json{{"uuid", "b"}, {"code", *top + 1}})) return false;
    return c.commit;
  });
  // A failed put or read also makes the batch return false, so in the committing cases it shows up
  // here.
  ASSERT_EQ(done, c.commit);
  // With the table out of reach, only an answer kept in memory can come.
  ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE rec RENAME TO rec_away")));
  const auto kept = store->maxOrderCode();
  // The table gets its name back before the answer is judged, since the rolled-back cases read it
  // again below.
  ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE rec_away RENAME TO rec")));
  if (c.commit) {
    EXPECT_EQ(kept, c.top);
  } else {
    EXPECT_FALSE(kept) << "a rolled-back batch's answer must be read again";
    EXPECT_EQ(store->maxOrderCode(), c.top);
  }
}

// Both orders of asking and writing are paired with both outcomes. Order "a" holds 9; selling
// after the question makes 10, writing first makes 30, and a rollback brings either back to 9. The
// names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(StoreQueries, CodeCounterInBatch,
                         ::testing::Values(BatchAsk{"ask_then_sell_committed", false, true, 10},
                                           BatchAsk{"write_then_ask_committed", true, true, 30},
                                           BatchAsk{"ask_then_sell_rolled_back", false, false, 9},
                                           BatchAsk{"write_then_ask_rolled_back", true, false, 9}),
                         [](const ::testing::TestParamInfo<BatchAsk>& i) { return std::string(i.param.name); });

// Orders paid at the moment they were made sit only in the created index;
// the window must still find every record created or paid in it, as a walk
// over every record would.
TEST_F(StoreQueries, touched_records_are_those_a_walk_finds_whichever_index_holds_them) {
  // Each record stands for one way the two dates can relate: equal, paid later, paid before
  // creation, no creation date, no payment, and deleted. "offset" writes its creation as
  // 13:00+03:00, which is the same moment as its payment at 10:00Z, so it must count as paid when
  // made.
  const char* orders[] = {
      R"({"uuid":"same","createdAt":"2025-03-01T10:00:00.000Z","paidAt":"2025-03-01T10:00:00.000Z"})",
      R"({"uuid":"later","createdAt":"2025-03-01T11:00:00.000Z","paidAt":"2025-03-05T10:00:00.000Z"})",
      R"({"uuid":"before","createdAt":"2025-03-06T10:00:00.000Z","paidAt":"2025-03-04T10:00:00.000Z"})",
      R"({"uuid":"undated","paidAt":"2025-03-05T12:00:00.000Z"})",
      R"({"uuid":"unpaid","createdAt":"2025-03-03T10:00:00.000Z"})",
      R"({"uuid":"offset","createdAt":"2025-03-04T13:00:00+03:00","paidAt":"2025-03-04T10:00:00.000Z"})",
      R"({"uuid":"gone","createdAt":"2025-02-01T10:00:00.000Z","paidAt":"2025-03-05T09:00:00.000Z","deleted":true})",
  };
  for (const char* o : orders) ASSERT_TRUE(store->applyRemote(kOrders, J(o)));
  // A later edit pays "unpaid" at another moment, and one pays "later" when it was made.
  ASSERT_TRUE(store->put(kOrders, J(R"({"uuid":"unpaid","paidAt":"2025-03-04T18:00:00.000Z"})")));
  // The payment now equals the creation time, so "later" has to leave the payment-time index,
  // while the edit before it brings "unpaid" in.
  ASSERT_TRUE(store->put(kOrders, J(R"({"uuid":"later","paidAt":"2025-03-01T11:00:00.000Z"})")));

  // The yardstick: it parses the stored JSON of every order and compares dates in C++, using
  // neither the date columns nor their indexes. Deleted orders are included, and rows come sorted
  // by uuid.
  auto walk = [&](const QString& lo, const QString& hi) {
    QStringList out;
    for (const QString& row : column(QStringLiteral("SELECT j FROM rec WHERE c='orders' ORDER BY uuid"))) {
      const Json r = J(row.toUtf8().constData());
      auto in = [&](const char* key) {
        // Dates are brought to one form first, because the window test compares them as text. A
        // missing date gives no value and so lies outside every window.
        const auto t = iso::normalize(textOf(r.value(key, Json())));
        return t && *t >= lo && *t <= hi;
      };
      if (in("createdAt") || in("paidAt")) out << textOf(r["uuid"]);
    }
    return out;
  };
  // The first window is a single instant and finds only "same", which shows that both ends are
  // inclusive. The day of 4 March finds "before", "offset" and "unpaid" by payment, and 5 March
  // finds "gone" and "undated". "9999" works as an open end, because it sorts after the dates used
  // here.
  const std::pair<const char*, const char*> windows[] = {
      {"2025-03-01T10:00:00.000Z", "2025-03-01T10:00:00.000Z"}, {"2025-03-04T00:00:00.000Z", "2025-03-04T23:59:59.999Z"},
      {"2025-03-05T00:00:00.000Z", "2025-03-05T23:59:59.999Z"}, {"2025-03-01T11:00:00.000Z", "2025-03-02T00:00:00.000Z"},
      {"2025-03-06T00:00:00.000Z", "9999"},                     {"2025-01-01T00:00:00.000Z", "9999"},
  };
  for (const auto& [lo, hi] : windows) {
    QStringList got;
    // The list is held in a local because, before C++23, a range-for directly over value() of a
    // temporary optional would walk a vector that is already destroyed.
    const std::vector<Rec> touched = store->touchedBetween(kOrders, lo, QString::fromLatin1(hi)).value();
    for (const Rec& r : touched) got << textOf((*r)["uuid"]);
    // Sorted to match the walk, so the comparison is about which records are found and not about
    // their order.
    got.sort();
    EXPECT_EQ(got.join(","), walk(lo, hi).join(",")) << lo << " .. " << hi;
  }
  // Only the orders paid at another moment than they were made are in the payment-time index.
  EXPECT_EQ(column(QStringLiteral("SELECT uuid FROM rec INDEXED BY rec_paid_apart WHERE c='orders' AND paid_at >= '' "
                                  "AND paid_at IS NOT created ORDER BY uuid"))
                .join(","),
            "before,gone,undated,unpaid");
}

// A file from before the merged created index: its search, counters and
// windows answer the same after the one-time rebuild at opening.
TEST_F(StoreQueries, an_older_files_indexes_are_rebuilt_once_and_answer_the_same) {
  pulledOrder("a", "2025-03-01T10:00:00.000Z", J(R"({"code":1,"clientName":"Анна","paid":true,"paidAt":"2025-03-01T10:00:00.000Z","total":10})"));
  pulledOrder("b", "2025-03-02T10:00:00.000Z", J(R"({"code":2,"clientName":"Борис","paid":true,"paidAt":"2025-03-04T10:00:00.000Z","total":20})"));
  pulledOrder("c", "2025-03-03T10:00:00.000Z", J(R"({"code":3,"items":[{"name":"Анис"}],"total":30})"));
  // Gathers one answer from each kind of query that leans on the indexes, joined into one line so
  // that the state before and after the rebuild can be compared at once.
  auto answers = [&] {
    QStringList out;
    out << find("ан").join(",") << find("борис").join(",");
    const auto [n, sum] = store->ordersSummary(std::nullopt, "all", std::nullopt, QStringLiteral("ан")).value();
    out << QString::number(n) << QString::number(sum);
    out << QString::number(store->maxOrderCode().value_or(-1));
    out << codes(store->touchedBetween(kOrders, "2025-03-04T00:00:00.000Z", QStringLiteral("9999"))).join(",");
    return out.join(" | ");
  };
  const QString before = answers();
  // The store is closed before its indexes are changed through the second connection, so that the
  // reopening below is what meets the old layout.
  runTask(store->close());
  store.reset();
  // Puts the older layout in place: both current indexes go, and four older ones come in.
  // rec_created returns under the same name but with only 11 columns.
  for (const char* text : {"DROP INDEX rec_created", "DROP INDEX rec_paid_apart",
                           "CREATE INDEX rec_created ON rec (c, created, deleted, status, actor, method, source, total, "
                           "discount, paid, prepaid)",
                           "CREATE INDEX rec_find ON rec (created, hay, status, paid, source, actor, total) "
                           "WHERE c='orders' AND deleted=0",
                           "CREATE INDEX rec_code ON rec (c, code) WHERE code IS NOT NULL",
                           "CREATE INDEX rec_paid_at ON rec (c, paid_at) WHERE paid_at IS NOT NULL"})
    ASSERT_TRUE(execPeek(QString::fromLatin1(text))) << text;
  reopen();
  EXPECT_EQ(column(QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' AND name IN "
                                  "('rec_find','rec_code','rec_paid_at','rec_paid_apart') ORDER BY name"))
                .join(","),
            "rec_paid_apart");
  // The name rec_created is the same in both layouts, so its presence proves nothing; the column
  // count does, going from 11 to 13.
  EXPECT_EQ(column(QStringLiteral("SELECT count(*) FROM pragma_index_info('rec_created')")).join(","), "13");
  EXPECT_EQ(answers(), before);
  // Pins the answers themselves, so that two equally wrong results cannot pass. "ан" finds "Анис"
  // in an item of order 3 and "Анна" in order 1; "борис" finds order 2; the summary for "ан" is 2
  // orders worth 10 + 30 = 40; the top code is 3; only order 2 was paid from 4 March on.
  EXPECT_EQ(before, "3,1 | 2 | 2 | 40 | 3 | 2");
}

TEST_F(StoreQueries, last_order_notes_and_touched_records) {
  EXPECT_EQ(store->lastOrder(), Rec());  // none yet, which is not a failure
  pulledOrder("a", "2025-03-01T10:00:00.000Z", J(R"({"code":1,"paidAt":"2025-03-05T10:00:00.000Z"})"));
  pulledOrder("b", "2025-03-02T10:00:00.000Z", J(R"({"code":2,"deleted":true})"));
  // Order "b" is newer but deleted, so the last order is "a".
  EXPECT_EQ(textOf((**store->lastOrder())["code"]), "1");

  store->put("orderNotes", J(R"({"orderId":"a","text":"first"})"));
  // The notes carry no time of their own, so the clock moves on between them to set their order.
  time().advance(async::ms(1000));
  store->put("orderNotes", J(R"({"orderId":"a","text":"second"})"));
  store->put("orderNotes", J(R"({"orderId":"b","text":"other"})"));
  QStringList texts;
  const std::vector<Rec> notes = store->notesFor("a").value();
  for (const Rec& r : notes) texts << textOf((*r)["text"]);
  EXPECT_EQ(texts.join(","), "first,second");

  // Created or paid in the window, both ends inclusive, deleted included.
  EXPECT_EQ(codes(store->touchedBetween(kOrders, "2025-03-05T10:00:00.000Z", QStringLiteral("2025-03-06"))).join(","),
            "1");
  // Without an upper bound the window stays open: "b" was created exactly at its start and counts
  // though deleted, and "a" was paid later.
  EXPECT_EQ(store->touchedBetween(kOrders, "2025-03-02T10:00:00.000Z").value().size(), 2u);
}

// ---- client figures ----

TEST_F(StoreQueries, client_figures_count_live_orders_and_never_a_negative_debt) {
  pulledOrder("a", "2025-03-01T10:00:00.000Z", J(R"({"clientId":"k","total":100,"paid":false,"prepaid":30})"));
  pulledOrder("b", "2025-03-01T11:00:00.000Z", J(R"({"clientId":"k","total":50,"paid":false,"prepaid":80})"));
  pulledOrder("c", "2025-03-01T12:00:00.000Z", J(R"({"clientId":"k","total":20.25,"paid":true})"));
  pulledOrder("d", "2025-03-01T13:00:00.000Z", J(R"({"clientId":"k","total":999,"paid":false,"status":"reserved"})"));
  pulledOrder("e", "2025-03-01T14:00:00.000Z", J(R"({"clientId":"m","total":5,"paid":false,"status":"canceled"})"));
  pulledOrder("f", "2025-03-01T15:00:00.000Z", J(R"({"clientId":7,"total":1,"paid":false})"));

  // Orders "a", "b" and "c" count, while the reserved "d" does not. Debt is taken order by order
  // and stops at zero: 100 - 30 = 70 for "a", and 0 for "b", whose prepayment of 80 exceeds its
  // total of 50. The surplus does not reduce the debt of "a". Spent is 100 + 50 + 20.25, paid or
  // not.
  const ClientStats k = store->clientStats("k").value();
  EXPECT_EQ(k.count, 3);
  EXPECT_DOUBLE_EQ(k.debt, 70.0);
  EXPECT_DOUBLE_EQ(k.spent, 170.25);

  const auto all = store->allClientStats().value();
  EXPECT_EQ(all.size(), 2);  // "m" has no live orders
  EXPECT_DOUBLE_EQ(all.value("k").debt, 70.0);
  // The order gave its client id as the number 7, and the figures are found under the text "7".
  EXPECT_EQ(all.value("7").count, 1);
  // An unknown client gives zero figures, not a failure.
  EXPECT_EQ(store->clientStats("nobody").value().count, 0);
}

// ---- reports ----

TEST_F(StoreQueries, report_shifts_hours_and_days_by_the_shop_offset) {
  pulledOrder("a", "2025-03-08T20:30:00.000Z", J(R"({"total":10,"paid":true})"));
  pulledOrder("b", "2025-03-08T02:30:00.000Z", J(R"({"total":5,"paid":true})"));
  // The offset is in minutes east of UTC. With 300, 20:30Z on 8 March becomes 01:30 on the 9th,
  // and 02:30Z becomes 07:30 on the 8th. Hour keys have no leading zero.
  const StoreReport east = store->report(std::nullopt, "2025-03-01", 300, "2025-04-01").value();
  EXPECT_EQ(east.byDay, (QMap<QString, double>{{"2025-03-09", 10.0}, {"2025-03-08", 5.0}}));
  EXPECT_EQ(east.byHour, (QMap<QString, double>{{"1", 10.0}, {"7", 5.0}}));
  // With -180 the same orders fall at 17:30 on the 8th and 23:30 on the 7th, so a shift can also
  // move a sale back a day.
  const StoreReport west = store->report(std::nullopt, "2025-03-01", -180, "2025-04-01").value();
  EXPECT_EQ(west.byDay, (QMap<QString, double>{{"2025-03-08", 10.0}, {"2025-03-07", 5.0}}));
  EXPECT_EQ(west.byHour, (QMap<QString, double>{{"17", 10.0}, {"23", 5.0}}));
}

TEST_F(StoreQueries, report_figures_of_a_period) {
  pulledOrder("a", "2025-03-01T10:00:00.000Z",
        J(R"({"total":100,"discount":5,"paid":true,"paymentMethod":"card","source":"offline","actorEmployeeId":"e1",)"
          R"("items":[{"productId":"p1","name":"Хлеб","qty":2,"price":30,"cost":10},)"
          R"({"productId":"p2","variationId":"v","name":"Чай","label":"L","qty":"1,5","price":"20","cost":0}]})"));
  // Mixes one good line with damaged ones. The string and the array are skipped, while the object
  // without a product still makes a line, with quantity 0 because "x" is not a number.
  pulledOrder("b", "2025-03-02T10:00:00.000Z",
        J(R"({"total":50,"paid":false,"prepaid":60,"paymentMethod":"barter",)"
          R"("items":[{"productId":"p1","name":"Хлеб 2","qty":1,"price":30},"broken",[1,2],{"qty":"x"}]})"));
  // The items here are an object and not a list, so the order adds its total to the figures but no
  // product lines.
  pulledOrder("c", "2025-03-03T10:00:00.000Z", J(R"({"total":7,"paid":false,"items":{"productId":"p9","qty":1}})"));
  pulledOrder("d", "2025-03-03T11:00:00.000Z", J(R"({"total":1000,"status":"reserved","items":[{"productId":"p1","qty":9}]})"));
  pulledOrder("e", "2025-03-03T12:00:00.000Z", J(R"({"total":1000,"status":"returned"})"));
  pulledOrder("f", "2025-04-01T00:00:00.000Z", J(R"({"total":1000})"));  // the end is exclusive

  const StoreReport r = store->report(std::nullopt, "2025-03-01T00:00:00.000Z", 0, "2025-04-01T00:00:00.000Z").value();
  EXPECT_EQ(r.count, 3);
  EXPECT_DOUBLE_EQ(r.revenue, 157.0);
  EXPECT_DOUBLE_EQ(r.discount, 5.0);
  // Unlike a client's debt, this figure is not held at zero for each order: "b" adds 50 - 60 = -10
  // and "c" adds 7.
  EXPECT_DOUBLE_EQ(r.unpaid, -10.0 + 7.0);  // an overpaid order lowers it
  // Only the returned order is counted here; the reserved one appears neither here nor among the
  // sales.
  EXPECT_EQ(r.canceled, 1);
  // The unrecognized "barter" of "b" and the missing method of "c" both go under cash: 50 + 7 =
  // 57.
  EXPECT_EQ(r.byMethod, (QMap<QString, double>{{"card", 100.0}, {"cash", 57.0}}));
  EXPECT_EQ(r.bySource, (QMap<QString, double>{{"offline", 100.0}, {"", 57.0}}));
  EXPECT_EQ(r.byStaff.value("e1").count, 1);
  EXPECT_EQ(r.byStaff.value("").count, 2);
  EXPECT_DOUBLE_EQ(r.byStaff.value("").sum, 57.0);

  ASSERT_EQ(r.items.size(), 3u);  // p1, p2|v, and the line of "b" without a product
  EXPECT_EQ(r.items[0].pid, "");  // by product, then variation
  EXPECT_EQ(r.items[1].pid, "p1");
  EXPECT_EQ(r.items[2].pid, "p2");
  std::map<QString, ReportItem> by;
  // "-" stands for no variation, which keeps an absent id apart from an empty one.
  for (const ReportItem& it : r.items) by[it.pid + "|" + it.vid.value_or("-")] = it;
  const ReportItem& p1 = by["p1|-"];
  EXPECT_EQ(p1.name, "Хлеб 2");  // the greatest name of its lines
  EXPECT_EQ(p1.label, std::nullopt);
  EXPECT_DOUBLE_EQ(p1.qty, 3.0);
  EXPECT_DOUBLE_EQ(p1.sum, 90.0);
  EXPECT_DOUBLE_EQ(p1.cost, 20.0);
  // Revenue of only those lines that state a cost, so that margin can be set against the matching
  // cost. The 2 sold at 30 with cost 10 give 60 here and 20 in cost; the line from "b" has no cost
  // and goes into missing.
  EXPECT_DOUBLE_EQ(p1.withCost, 60.0);
  EXPECT_EQ(p1.missing, 1);
  const ReportItem& p2 = by["p2|v"];
  EXPECT_DOUBLE_EQ(p2.qty, 1.5);  // "1,5" read as the till reads numbers
  EXPECT_DOUBLE_EQ(p2.sum, 30.0);
  EXPECT_EQ(p2.label, QStringLiteral("L"));
  // A cost of 0 counts as missing, just like no cost at all.
  EXPECT_EQ(p2.missing, 1);
  EXPECT_DOUBLE_EQ(by["|-"].qty, 0.0);

  const StoreReport staff =
      store->report(QStringLiteral("e1"), "2025-03-01T00:00:00.000Z", 0, "2025-04-01T00:00:00.000Z").value();
  EXPECT_EQ(staff.count, 1);
  EXPECT_EQ(staff.items.size(), 2u);

  // A period without orders gives a report of zeros and empty lists, not a failure.
  const StoreReport empty = store->report(std::nullopt, "2030-01-01", 0, "2030-02-01").value();
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.revenue, 0.0);
  EXPECT_TRUE(empty.items.empty() && empty.byDay.isEmpty());
}

}  // namespace
