// The orders search and its summary read an index, not the records: they must
// answer exactly what a plain walk over every stored order answers, after
// every kind of write (local, pulled, deleted, rolled back).
#include "core/base/iso_time.h"
#include "core/base/util.h"
#include "tests/core/store/store_fixture.h"

#include <algorithm>

namespace {

const QString kOrders = QStringLiteral("orders");

struct Ask {
  std::optional<QString> actor;
  QString filter;
  std::optional<QString> from;
  int64_t limit;
  QString query;
};

struct Answer {
  QStringList codes;
  std::vector<Json> page;
  int64_t count = 0;
  double sum = 0;
};

class OrderSearchIndex : public StoreTest {
 protected:
  // What every order filter means, read off the records one by one.
  static bool passes(const Json& o, const Ask& a) {
    if (records::isDeleted(o)) return false;
    const QString created = Store::utcIso(member(o, "createdAt")).value_or(QString());
    if (a.from && (created.isEmpty() || created < *a.from)) return false;
    if (a.actor && textOf(member(o, "actorEmployeeId")) != *a.actor) return false;
    const QString status = textOf(member(o, "status"));
    const bool live = records::isLiveOrder(o);
    const Json& paid = member(o, "paid");
    const bool isPaid = paid.is_boolean() && paid.get<bool>();
    if (a.filter == "unpaid" && (isPaid || !live)) return false;
    if (a.filter == "offline" && textOf(member(o, "source")) != "offline") return false;
    if (a.filter == "canceled" && status != "canceled" && status != "returned") return false;
    const QString q = a.query.trimmed().toLower();
    return q.isEmpty() || Store::hay(o).contains(q);
  }

  Answer walk(const Ask& a) {
    std::vector<Rec> hits;
    for (const Rec& r : store->raw(kOrders))
      if (passes(*r, a)) hits.push_back(r);
    std::stable_sort(hits.begin(), hits.end(), [](const Rec& x, const Rec& y) {
      return Store::utcIso(member(*x, "createdAt")).value_or(QString()) >
             Store::utcIso(member(*y, "createdAt")).value_or(QString());
    });
    Answer out;
    out.count = int64_t(hits.size());
    for (const Rec& r : hits) {
      if (records::isLiveOrder(*r)) out.sum += util::toD(member(*r, "total"));
      if (int64_t(out.codes.size()) >= a.limit) continue;
      out.codes << textOf(member(*r, "code"));
      out.page.push_back(*r);
    }
    out.sum = util::round2(out.sum);
    return out;
  }

  // Every combination of filters over the queries, asked the way the orders
  // screen asks (page, then summary) and the summary alone.
  void expectSameAsWalk(const char* step) {
    const QStringList queries{"",    "%",   "_",   "\\",   "ёлка", "ЁЛКА", "Ёлка 1", "701 55", "+7",  "1",
                              "50%", "a_b", "x%y", "хлеб", "ХЛЕБ", "нет",  "7",      "клиент", " 2 ", "ab"};
    const std::vector<std::optional<QString>> actors{std::nullopt, QStringLiteral("e1")};
    const std::vector<std::optional<QString>> froms{std::nullopt, QStringLiteral("2025-03-04T00:00:00.000Z")};
    for (const QString& q : queries)
      for (const char* filter : {"all", "unpaid", "offline", "canceled"})
        for (const auto& actor : actors)
          for (const auto& from : froms)
            for (int64_t limit : {int64_t(2), int64_t(100)}) {
              const Ask a{actor, QString::fromLatin1(filter), from, limit, q};
              SCOPED_TRACE(std::string(step) + " query '" + q.toStdString() + "' filter " + filter + " actor " +
                           (actor ? "e1" : "-") + " from " + (from ? "set" : "-") + " limit " + std::to_string(limit));
              const Answer want = walk(a);
              const auto cold = store->ordersSummary(a.actor, a.filter, a.from, a.query);
              const auto page = store->orders(a.actor, std::nullopt, a.filter, a.from, a.limit, a.query);
              const auto warm = store->ordersSummary(a.actor, a.filter, a.from, a.query);
              ASSERT_TRUE(cold && page && warm) << store->error().toStdString();
              QStringList got;
              std::vector<Json> records;
              for (const Rec& r : *page) {
                got << textOf(member(*r, "code"));
                records.push_back(*r);
              }
              EXPECT_EQ(got, want.codes);
              EXPECT_EQ(records, want.page);
              EXPECT_EQ(cold->first, want.count);
              EXPECT_DOUBLE_EQ(cold->second, want.sum);
              EXPECT_EQ(warm->first, want.count);
              EXPECT_DOUBLE_EQ(warm->second, want.sum);
            }
  }

  void seed() {
    pulledOrder("o1", "2025-03-01T10:00:00.000Z",
           J(R"({"code":1,"clientName":"Анна 50%","clientPhone":"+7 701 555 12 34","status":"done","paid":true,
                 "total":100.5,"source":"offline","actorEmployeeId":"e1","items":[{"name":"Ёлка 1 м"}]})"));
    pulledOrder("o2", "2025-03-02T10:00:00.000Z",
           J(R"({"code":2,"clientName":"a_b","status":"new","paid":false,"prepaid":10,"total":200,
                 "source":"catalog","items":[{"name":"ХЛЕБ"},{"name":"x%y"}]})"));
    pulledOrder("o3", "2025-03-03T10:00:00.000Z",
           J(R"({"code":3,"clientName":"axb C:\\dir","status":"canceled","paid":false,"total":300.25,
                 "source":"offline","actorEmployeeId":"e1","items":[{"name":"ёлка"}]})"));
    pulledOrder("o4", "2025-03-04T10:00:00.000Z",
           J(R"({"code":4,"clientName":"Клиент","clientPhone":"87015552","status":"returned","paid":true,
                 "total":400,"source":"offline","items":[{"name":"abc"}]})"));
    pulledOrder("o5", "2025-03-05T10:00:00.000Z",
           J(R"({"code":5,"status":"reserved","paid":false,"total":500,"actorEmployeeId":"e1",
                 "items":[{"name":"Молоко 2,5%"}]})"));
    pulledOrder("o6", "2025-03-06T10:00:00.000Z",
           J(R"({"code":6,"clientName":"ЁЛКИН","status":"done","paid":false,"total":600.1,"source":"offline",
                 "actorEmployeeId":"e1","items":[{"name":"a\\b"},{"name":"AB"}]})"));
    // Without a time of creation: never after a lower bound, last in a list.
    pulledOrder("o7", "", J(R"({"code":7,"clientName":"Без даты 1","status":"done","paid":false,"total":70})"));
  }
};

TEST_F(OrderSearchIndex, answers_as_a_walk_over_every_order_after_each_kind_of_write) {
  seed();
  expectSameAsWalk("pulled");

  // A pulled change moves an order out of one search and into another.
  pulledOrder("o2", "2025-03-02T10:00:00.000Z",
         J(R"({"code":2,"clientName":"Ёлкин Б.","status":"done","paid":true,"total":210,"source":"offline",
               "actorEmployeeId":"e1","items":[{"name":"Батон"}]})"));
  expectSameAsWalk("pulled change");

  // A local change and a local new order.
  Json six = *store->get(kOrders, "o6");
  six["clientPhone"] = "+7 701 555 00 00";
  six["status"] = "canceled";
  ASSERT_TRUE(store->put(kOrders, six));
  ASSERT_TRUE(store->put(kOrders, J(R"({"uuid":"o8","createdAt":"2025-03-07T09:00:00.000Z","code":8,
                                        "clientName":"_%_","status":"new","paid":false,"total":80})")));
  expectSameAsWalk("local");

  // Deleted orders leave every search.
  ASSERT_TRUE(store->remove(kOrders, "o1"));
  expectSameAsWalk("deleted");

  // A batch rolled back leaves no trace, even after it was searched inside.
  const bool committed = store->batch([&] {
    EXPECT_TRUE(store->put(kOrders, J(R"({"uuid":"o9","createdAt":"2025-03-08T09:00:00.000Z","code":9,
                                          "clientName":"ёлка 50%","status":"done","paid":false,"total":90})")));
    EXPECT_TRUE(store->remove(kOrders, "o3"));
    const auto inside = store->orders(std::nullopt, std::nullopt, "all", std::nullopt, 100, "ёлка");
    EXPECT_TRUE(inside && !inside->empty());
    return false;
  });
  ASSERT_FALSE(committed);
  const auto after = store->ordersSummary(std::nullopt, "all", std::nullopt, "ёлка");
  ASSERT_TRUE(after);
  const Answer want = walk({std::nullopt, "all", std::nullopt, 100, "ёлка"});
  EXPECT_EQ(after->first, want.count);
  EXPECT_DOUBLE_EQ(after->second, want.sum);
  expectSameAsWalk("rolled back");
}

// A shop opened again reads its orders into memory a slice at a time; the
// lists read the rows until then, and afterwards answer exactly as the rows
// do, writes made during the read included. Created times come in runs of
// seven equal ones, so that pages end inside a run.
TEST_F(OrderSearchIndex, a_reopened_shop_answers_as_its_rows_once_its_orders_are_read_in_slices) {
  seed();
  constexpr int kBulk = int(Store::kIndexRows) + 400;
  const auto bulkAt = [](int i) {
    return QDateTime(QDate(2025, 2, 1), QTime(0, 0), Qt::UTC).addSecs(int64_t(i / 7) * 600);
  };
  ASSERT_TRUE(store->batch([&] {
    for (int i = 0; i < kBulk; ++i) {
      Json o{{"uuid", "b" + std::to_string(i)},
             {"createdAt", iso::format(bulkAt(i)).toStdString()},
             {"code", 100 + i},
             {"clientName", i % 5 == 0 ? "Ёлкин" : "Клиент"},
             {"status", i % 11 == 0 ? "canceled" : i % 13 == 0 ? "reserved" : "done"},
             {"paid", i % 4 != 0},
             {"total", 10 + i % 50},
             {"source", i % 3 == 0 ? "offline" : "catalog"},
             {"items", Json::array({Json{{"name", "Хлеб " + std::to_string(i % 40)}}})}};
      if (i % 2) o["actorEmployeeId"] = "e1";
      if (!store->put(kOrders, o)) return false;
    }
    return true;
  }));
  reopen();
  ASSERT_FALSE(store->ordersIndexed());

  struct Asked {
    std::optional<QString> actor;
    const char* filter;
    std::optional<QString> from;
    int64_t limit;
    const char* query;
  };
  const Asked asks[] = {
      {std::nullopt, "all", std::nullopt, 50, ""},
      {std::nullopt, "all", std::nullopt, 3, "ёлк"},
      {QStringLiteral("e1"), "unpaid", std::nullopt, 100, "хлеб 1"},
      {std::nullopt, "canceled", QStringLiteral("2025-02-10T00:00:00.000Z"), 20, ""},
      {std::nullopt, "offline", std::nullopt, 10, "клиент"},
      {QStringLiteral("e1"), "all", QStringLiteral("2025-02-03T05:00:00.000Z"), 1000, "хлеб 3"},
      {std::nullopt, "all", std::nullopt, -1, "1"},
  };
  // The index's answers next to those of the rows, record for record.
  const auto expectAsRows = [&](const char* when) {
    for (const Asked& a : asks) {
      SCOPED_TRACE(std::string(when) + " query '" + a.query + "' filter " + a.filter);
      const auto page = store->orders(a.actor, std::nullopt, a.filter, a.from, a.limit, a.query);
      const auto sum = store->ordersSummary(a.actor, a.filter, a.from, a.query);
      store->_useOrderIndex(false);
      const auto rowsPage = store->orders(a.actor, std::nullopt, a.filter, a.from, a.limit, a.query);
      const auto rowsSum = store->ordersSummary(a.actor, a.filter, a.from, a.query);
      store->_useOrderIndex(true);
      ASSERT_TRUE(page && sum && rowsPage && rowsSum) << store->error().toStdString();
      ASSERT_EQ(page->size(), rowsPage->size());
      for (size_t i = 0; i < page->size(); ++i) EXPECT_EQ(*(*page)[i], *(*rowsPage)[i]) << "row " << i;
      EXPECT_EQ(sum->first, rowsSum->first);
      EXPECT_DOUBLE_EQ(sum->second, rowsSum->second);
    }
  };

  int slices = 0;
  while (!store->ordersIndexed()) {
    if (slices == 0) {
      // During the read: an order it has not reached yet is changed and
      // another deleted, one it passed is deleted, and a batch that touches
      // an unreached order is rolled back.
      Json late = *store->get(kOrders, QStringLiteral("b%1").arg(kBulk - 3));
      late["clientName"] = "Ёлка поздняя";
      late["status"] = "canceled";
      ASSERT_TRUE(store->put(kOrders, late));
      ASSERT_TRUE(store->remove(kOrders, QStringLiteral("b%1").arg(kBulk - 5)));
      ASSERT_TRUE(store->remove(kOrders, QStringLiteral("o1")));
      EXPECT_FALSE(store->batch([&] {
        Json other = *store->get(kOrders, QStringLiteral("b%1").arg(kBulk - 10));
        other["clientName"] = "Ёлка откатится";
        EXPECT_TRUE(store->put(kOrders, other));
        EXPECT_TRUE(store->remove(kOrders, QStringLiteral("b%1").arg(kBulk - 11)));
        return false;
      }));
    }
    time().advance(Store::kFillPause);
    ASSERT_LT(++slices, 500);
  }
  expectAsRows("after the read");
  // The change made before the read reached the order shows; the one
  // rolled back does not.
  EXPECT_EQ(store->ordersSummary(std::nullopt, "all", std::nullopt, "ёлка откатится"), std::make_pair(int64_t(0), 0.0));
  EXPECT_EQ(store->ordersSummary(std::nullopt, "canceled", std::nullopt, "ёлка поздняя")->first, 1);

  ASSERT_TRUE(store->put(kOrders, J(R"({"uuid":"n1","createdAt":"2025-02-01T00:00:00.000Z","code":9000,
                                        "clientName":"Ёлкин","status":"done","paid":false,"total":5})")));
  expectAsRows("after a write in a run of one time");
}

// A long run of writes leaves the index wanting a new layout; it is read
// anew from the rows a slice at a time rather than laid out in one turn.
// Every answer meanwhile and afterwards is what a walk over the orders
// gives, writes made between the slices included.
TEST_F(OrderSearchIndex, after_a_long_run_of_writes_the_index_is_read_anew_in_slices_and_answers_right_throughout) {
  seed();
  ASSERT_TRUE(store->ordersIndexed());
  constexpr int kBulk = int(Store::kIndexRows) + 900;
  // Written newest first, so that the new orders arrive out of time order.
  ASSERT_TRUE(store->batch([&] {
    for (int i = kBulk; i-- > 0;) {
      Json o{{"uuid", "w" + std::to_string(i)},
             {"createdAt", iso::format(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC).addSecs(int64_t(i) * 60))
                               .toStdString()},
             {"code", 1000 + i},
             {"clientName", i % 7 == 0 ? "Ёлкин" : "Клиент"},
             {"status", i % 9 == 0 ? "canceled" : "done"},
             {"paid", i % 4 != 0},
             {"total", 5 + i % 30},
             {"source", i % 3 == 0 ? "offline" : "catalog"},
             {"items", Json::array({Json{{"name", "Хлеб " + std::to_string(i % 50)}}})}};
      if (!store->put(kOrders, o)) return false;
    }
    return true;
  }));
  ASSERT_FALSE(store->ordersIndexed());

  const Ask asks[] = {
      {std::nullopt, "all", std::nullopt, 30, ""},
      {std::nullopt, "all", std::nullopt, 5, "ёлк"},
      {std::nullopt, "unpaid", QStringLiteral("2025-01-02T00:00:00.000Z"), 40, "хлеб 1"},
      {std::nullopt, "canceled", std::nullopt, 10, "клиент"},
      {QStringLiteral("e1"), "offline", std::nullopt, 10, ""},
  };
  const auto expectAsWalk = [&](const std::string& when) {
    for (const Ask& a : asks) {
      SCOPED_TRACE(when + " query '" + a.query.toStdString() + "' filter " + a.filter.toStdString());
      const Answer want = walk(a);
      const auto page = store->orders(a.actor, std::nullopt, a.filter, a.from, a.limit, a.query);
      const auto sum = store->ordersSummary(a.actor, a.filter, a.from, a.query);
      ASSERT_TRUE(page && sum) << store->error().toStdString();
      QStringList got;
      for (const Rec& r : *page) got << textOf(member(*r, "code"));
      EXPECT_EQ(got, want.codes);
      EXPECT_EQ(sum->first, want.count);
      EXPECT_DOUBLE_EQ(sum->second, want.sum);
    }
  };

  int slices = 0;
  while (!store->ordersIndexed()) {
    if (slices < 3) expectAsWalk("slice " + std::to_string(slices));
    if (slices == 1) {
      // Between slices: an order not read yet changes, one read already is
      // deleted, and a rolled-back batch touches another.
      Json late = *store->get(kOrders, QStringLiteral("w%1").arg(kBulk - 2));
      late["clientName"] = "Ёлка поздняя";
      ASSERT_TRUE(store->put(kOrders, late));
      ASSERT_TRUE(store->remove(kOrders, QStringLiteral("w7")));
      EXPECT_FALSE(store->batch([&] {
        Json other = *store->get(kOrders, QStringLiteral("w%1").arg(kBulk - 9));
        other["clientName"] = "Ёлка откатится";
        EXPECT_TRUE(store->put(kOrders, other));
        return false;
      }));
    }
    time().advance(Store::kFillPause);
    ASSERT_LT(++slices, 500);
  }
  // More than one turn of the event loop.
  EXPECT_GT(slices, 1);
  expectAsWalk("after the read");
  EXPECT_EQ(store->ordersSummary(std::nullopt, "all", std::nullopt, "ёлка поздняя")->first, 1);
  EXPECT_EQ(store->ordersSummary(std::nullopt, "all", std::nullopt, "ёлка откатится")->first, 0);

  // An order moved in time upsets the order at once: read anew again.
  pulledOrder("o2", "2024-12-01T10:00:00.000Z",
              J(R"({"code":2,"clientName":"a_b","status":"new","paid":false,"total":200,"items":[{"name":"ХЛЕБ"}]})"));
  expectAsWalk("moved");
  for (int i = 0; i < 500 && !store->ordersIndexed(); ++i) time().advance(Store::kFillPause);
  ASSERT_TRUE(store->ordersIndexed());
  expectAsWalk("moved, read anew");
}

TEST_F(OrderSearchIndex, summary_after_a_page_follows_a_write_between_them) {
  seed();
  // The page holds every match, so its summary is known; a write between
  // the page and the summary must still show in the summary.
  ASSERT_TRUE(store->orders(std::nullopt, std::nullopt, "all", std::nullopt, 100, "ёлк"));
  ASSERT_TRUE(store->put(kOrders, J(R"({"uuid":"o9","createdAt":"2025-03-08T09:00:00.000Z","code":9,
                                        "clientName":"Ёлка","status":"done","paid":false,"total":90})")));
  const auto sum = store->ordersSummary(std::nullopt, "all", std::nullopt, "ёлк");
  ASSERT_TRUE(sum);
  const Answer want = walk({std::nullopt, "all", std::nullopt, 100, "ёлк"});
  EXPECT_EQ(sum->first, want.count);
  EXPECT_DOUBLE_EQ(sum->second, want.sum);
  EXPECT_EQ(want.count, 4);
}

TEST_F(OrderSearchIndex, a_client_list_goes_newest_first_with_filters) {
  for (int i = 0; i < 6; ++i) {
    Json o{{"code", i + 1},
           {"status", i == 2 ? "canceled" : "done"},
           {"paid", i % 2 == 0},
           {"total", 10.0},
           {"clientId", i < 4 ? "k1" : "k2"}};
    pulledOrder(("c" + std::to_string(i)).c_str(), ("2025-04-0" + std::to_string(i + 1) + "T10:00:00.000Z").c_str(), o);
  }
  auto codes = [&](const QString& client, const QString& filter, int64_t limit) {
    QStringList out;
    const auto list = store->orders(std::nullopt, client, filter, std::nullopt, limit, "");
    EXPECT_TRUE(list);
    for (const Rec& r : list.value_or(std::vector<Rec>())) out << textOf(member(*r, "code"));
    return out.join(",");
  };
  EXPECT_EQ(codes("k1", "all", 100), "4,3,2,1");
  EXPECT_EQ(codes("k1", "all", 2), "4,3");
  EXPECT_EQ(codes("k1", "unpaid", 100), "4,2");
  EXPECT_EQ(codes("k2", "all", 100), "6,5");
  EXPECT_EQ(codes("nobody", "all", 100), "");
}

// A record whose text no longer decodes (a damaged file) has a row that
// still says what the order was: it counts in the summary, as its row does,
// but no list shows it or lets it take a place of the page.
TEST_F(OrderSearchIndex, an_order_whose_record_cannot_be_read_is_counted_but_never_listed) {
  for (int i = 1; i <= 4; ++i)
    pulledOrder(("o" + std::to_string(i)).c_str(), ("2025-03-0" + std::to_string(i) + "T10:00:00.000Z").c_str(),
                Json{{"code", i}, {"status", "done"}, {"total", 10 * i}});
  ASSERT_TRUE(execPeek("UPDATE rec SET j='{\"code\":3,' WHERE uuid='o3'"));
  reopen();
  for (const bool index : {true, false}) {
    SCOPED_TRACE(index ? "index" : "rows");
    store->_useOrderIndex(index);
    for (const int64_t limit : {int64_t(2), int64_t(200)}) {
      const auto ids = store->orderIds(std::nullopt, "all", std::nullopt, limit, {});
      const auto page = store->orders(std::nullopt, std::nullopt, "all", std::nullopt, limit, {});
      const auto summary = store->ordersSummary(std::nullopt, "all", std::nullopt, {});
      ASSERT_TRUE(ids && page && summary);
      QStringList listed;
      for (const Rec& r : *page) listed << records::uuidOf(*r);
      const std::string want = limit == 2 ? "o4,o2" : "o4,o2,o1";
      EXPECT_EQ(listed.join(',').toStdString(), want) << "limit " << limit;
      EXPECT_EQ(QStringList(ids->begin(), ids->end()).join(',').toStdString(), want) << "limit " << limit;
      EXPECT_EQ(summary->first, 4);
      EXPECT_DOUBLE_EQ(summary->second, 100);
    }
  }
}

struct LongUuid {
  const char* name;
  int bytes;
};

class OrderIndexUuid : public ::testing::TestWithParam<LongUuid> {};

// However long a uuid the index is given, it finds that order again: a write
// of it replaces it, and the page names it whole.
TEST_P(OrderIndexUuid, finds_an_order_again_by_a_uuid_of_any_length) {
  OrderIndex index;
  OrderIndex::Row row;
  row.uuid = QByteArray(GetParam().bytes, 'u');
  row.created = QByteArrayLiteral("2025-03-08T10:00:00.000Z");
  row.status = QByteArrayLiteral("done");
  row.hay = QByteArrayLiteral("7");
  row.total = 5;
  index.put(row.uuid, &row);
  row.total = 7;
  index.put(row.uuid, &row);
  OrderIndex::Query q;
  q.limit = 10;
  const auto found = index.find(q);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->count, 1);
  EXPECT_DOUBLE_EQ(found->sum, 7);
  ASSERT_EQ(found->page.size(), 1u);
  EXPECT_TRUE(found->page[0].uuid == row.uuid);
  index.put(row.uuid, nullptr);
  EXPECT_EQ(index.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Store, OrderIndexUuid,
                         ::testing::Values(LongUuid{"usual", 36}, LongUuid{"at_16_bits", 65535},
                                           LongUuid{"past_16_bits", 65536}, LongUuid{"far_past", 200000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
