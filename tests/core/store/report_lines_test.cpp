// The period report reads derived data (the order lines table and the
// figure columns of the created index). These tests hold it to the plain
// answer: a walk over every stored order's JSON, written here on its own.

#include "core/base/iso_time.h"
#include "core/base/util.h"
#include "tests/core/store/store_fixture.h"

#include <algorithm>
#include <functional>

namespace {

// The greatest of a name or label as the database orders values: numbers
// before texts, texts by their bytes.
struct Greatest {
  std::optional<double> number;
  std::optional<std::string> text;
  void take(const Json& v) {
    if (v.is_null()) return;
    if (v.is_number()) {
      const double d = v.get<double>();
      if (!number || d > *number) number = d;
      return;
    }
    const std::string t = textOfStd(v);
    if (!text || t > *text) text = t;
  }
  std::optional<QString> value() const {
    if (text) return qs(*text);
    if (number) return textOf(Json(*number));
    return std::nullopt;
  }
};

StoreReport plainReport(Store& store, const std::optional<QString>& actor, const QString& from, int offsetMinutes,
                        const QString& to) {
  StoreReport r;
  struct Line {
    ReportItem item;
    Greatest name, label;
  };
  std::map<std::pair<std::string, std::optional<std::string>>, Line> lines;  // nullopt sorts first
  for (const Rec& rec : store.raw(QStringLiteral("orders"))) {
    const Json& o = *rec;
    if (records::isDeleted(o)) continue;
    const auto created = Store::utcIso(member(o, "createdAt"));
    if (!created || *created < from || !(*created < to)) continue;
    if (actor && textOf(member(o, "actorEmployeeId")) != *actor) continue;
    const QString status = textOf(member(o, "status"));
    if (status == "canceled" || status == "returned") ++r.canceled;
    if (status == "canceled" || status == "returned" || status == "reserved") continue;
    const double total = util::toD(member(o, "total"));
    ++r.count;
    r.revenue += total;
    r.discount += util::toD(member(o, "discount"));
    const Json& paid = member(o, "paid");
    if (!(paid.is_boolean() && paid.get<bool>())) r.unpaid += total - util::toD(member(o, "prepaid"));
    QString method = textOf(member(o, "paymentMethod"));
    if (method != "cash" && method != "card" && method != "online") method = "cash";
    r.byMethod[method] += total;
    r.bySource[textOf(member(o, "source"))] += total;
    const QDateTime at = iso::parse(*created)->asUtc().addSecs(qint64(offsetMinutes) * 60);
    r.byHour[QString::number(at.time().hour())] += total;
    r.byDay[at.toString(QStringLiteral("yyyy-MM-dd"))] += total;
    StaffTotals& staff = r.byStaff[textOf(member(o, "actorEmployeeId"))];
    ++staff.count;
    staff.sum += total;
    const Json& items = member(o, "items");
    if (!items.is_array()) continue;
    for (const Json& it : items) {
      if (!it.is_object()) continue;
      const Json& vid = member(it, "variationId");
      const std::optional<std::string> vidKey = vid.is_null() ? std::nullopt : std::optional(textOfStd(vid));
      Line& l = lines[{textOfStd(member(it, "productId")), vidKey}];
      l.item.pid = textOf(member(it, "productId"));
      if (vidKey) l.item.vid = qs(*vidKey);
      l.name.take(member(it, "name"));
      l.label.take(member(it, "label"));
      const double q = util::toD(member(it, "qty")), p = util::toD(member(it, "price")),
                   c = util::toD(member(it, "cost"));
      l.item.qty += q;
      l.item.sum += q * p;
      if (c > 0) {
        l.item.cost += c * q;
        l.item.withCost += p * q;
      } else {
        ++l.item.missing;
      }
    }
  }
  for (auto& [key, l] : lines) {
    l.item.name = l.name.value().value_or(QString());
    l.item.label = l.label.value();
    r.items.push_back(l.item);
  }
  return r;
}

void expectSums(const QMap<QString, double>& fast, const QMap<QString, double>& plain, const char* what) {
  EXPECT_EQ(fast.keys(), plain.keys()) << what;
  for (auto it = plain.begin(); it != plain.end(); ++it) EXPECT_NEAR(fast.value(it.key()), it.value(), 1e-6) << what;
}

void expectSame(const StoreReport& fast, const StoreReport& plain) {
  EXPECT_EQ(fast.count, plain.count);
  EXPECT_NEAR(fast.revenue, plain.revenue, 1e-6);
  EXPECT_NEAR(fast.discount, plain.discount, 1e-6);
  EXPECT_NEAR(fast.unpaid, plain.unpaid, 1e-6);
  EXPECT_EQ(fast.canceled, plain.canceled);
  expectSums(fast.byMethod, plain.byMethod, "byMethod");
  expectSums(fast.bySource, plain.bySource, "bySource");
  expectSums(fast.byHour, plain.byHour, "byHour");
  expectSums(fast.byDay, plain.byDay, "byDay");
  EXPECT_EQ(fast.byStaff.keys(), plain.byStaff.keys());
  for (auto it = plain.byStaff.begin(); it != plain.byStaff.end(); ++it) {
    EXPECT_EQ(fast.byStaff.value(it.key()).count, it.value().count) << it.key().toStdString();
    EXPECT_NEAR(fast.byStaff.value(it.key()).sum, it.value().sum, 1e-6) << it.key().toStdString();
  }
  ASSERT_EQ(fast.items.size(), plain.items.size());
  for (size_t i = 0; i < plain.items.size(); ++i) {
    const ReportItem &a = fast.items[i], &b = plain.items[i];
    const std::string at = "item " + std::to_string(i) + " " + b.pid.toStdString();
    EXPECT_EQ(a.pid, b.pid) << at;
    EXPECT_EQ(a.vid, b.vid) << at;
    EXPECT_EQ(a.name, b.name) << at;
    EXPECT_EQ(a.label, b.label) << at;
    EXPECT_NEAR(a.qty, b.qty, 1e-6) << at;
    EXPECT_NEAR(a.sum, b.sum, 1e-6) << at;
    EXPECT_NEAR(a.cost, b.cost, 1e-6) << at;
    EXPECT_NEAR(a.withCost, b.withCost, 1e-6) << at;
    EXPECT_EQ(a.missing, b.missing) << at;
  }
}

struct Period {
  const char* name;
  std::optional<QString> actor;
  QString from;
  int offset;
  QString to;
};

const Period kPeriods[] = {
    {"whole_span", std::nullopt, "2025-01-01T00:00:00.000Z", 0, "2026-01-01T00:00:00.000Z"},
    {"one_actor", QStringLiteral("e1"), "2025-01-01T00:00:00.000Z", 180, "2026-01-01T00:00:00.000Z"},
    {"owners_only", QString(), "2025-01-01T00:00:00.000Z", 0, "2026-01-01T00:00:00.000Z"},
    // Central Europe moved its clocks on 2025-03-30 at 01:00 UTC; the report
    // shifts the whole period by the offset at its start.
    {"across_daylight_saving", std::nullopt, "2025-03-28T23:00:00.000Z", 60, "2025-04-01T22:00:00.000Z"},
    {"west_of_utc", std::nullopt, "2025-03-29T00:00:00.000Z", -570, "2025-03-31T00:00:00.000Z"},
    {"half_hour_offset", std::nullopt, "2025-03-30T00:00:00.000Z", 330, "2025-03-31T00:00:00.000Z"},
    {"bounds_inside_a_day", std::nullopt, "2025-03-30T00:59:59.000Z", 0, "2025-03-30T01:30:00.000Z"},
    {"empty", std::nullopt, "2030-01-01T00:00:00.000Z", 0, "2030-02-01T00:00:00.000Z"},
};

class ReportLines : public StoreTest, public ::testing::WithParamInterface<Period> {
 protected:
  Rec order(const char* uuid, const char* created, const char* body) {
    Json o = J(body);
    o["uuid"] = uuid;
    o["createdAt"] = created;
    Rec r = store->put("orders", o);
    EXPECT_TRUE(r) << uuid;
    return r;
  }

  // Orders of every shape the report must read the same way.
  void seed() {
    order("a", "2025-03-29T22:30:00.000Z",
          R"({"total":100,"discount":5,"paid":true,"paymentMethod":"card","source":"offline","actorEmployeeId":"e1",)"
          R"("items":[{"productId":"p1","name":"Хлеб","qty":2,"price":30,"cost":10},)"
          R"({"productId":"p1","variationId":"","name":"Хлеб","qty":1,"price":30,"cost":-1},)"
          R"({"productId":"p2","variationId":"v","name":"Чай","label":"L","qty":"1,5","price":"20","cost":0}]})");
    order("b", "2025-03-30T00:59:59.000Z",
          R"({"total":50,"paid":false,"prepaid":60,"paymentMethod":"barter","actorEmployeeId":"e2",)"
          R"("items":[{"productId":42,"name":7,"label":3,"qty":1,"price":30.5},"broken",[1,2],5,null,)"
          R"({"productId":"42","name":"сорок два","label":"Б","qty":"x","price":1},)"
          R"({"productId":"p1","name":"Хлеб белый","qty":2.25,"price":30,"cost":12.5}]})");
    order("c", "2025-03-30T01:00:00.000Z",
          R"({"total":7,"paid":false,"source":"web","items":{"productId":"p9","qty":1}})");
    order("d", "2025-03-30T03:00:00.000Z",
          R"({"total":1000,"status":"reserved","items":[{"productId":"p1","qty":9,"price":1}]})");
    order("e", "2025-03-30T04:00:00.000Z",
          R"({"total":300,"status":"returned","items":[{"productId":"p1","qty":9,"price":1}]})");
    order("f", "2025-03-31T23:30:00.000Z",
          R"({"total":20,"status":"canceled","actorEmployeeId":"e1","items":[{"productId":"p3","qty":1,"price":20}]})");
    order("g", "2025-04-01T21:59:59.999Z",
          R"({"total":12.345,"paid":true,"paymentMethod":"online","items":[{"productId":"p3","variationId":1,)"
          R"("name":"Сок","qty":3,"price":4.115,"cost":"2,5"}]})");
    order("h", "2025-03-30T12:00:00+03:00",  // written with an offset; stored as UTC
          R"({"total":9,"paid":true,"actorEmployeeId":"e1","items":[{"productId":"p4","qty":1,"price":9,"cost":1}]})");
    order("i", "not a time", R"({"total":5,"items":[{"productId":"p5","qty":1,"price":5}]})");

    // Later writes: an edit, a status change each way, a payment, a delete.
    Json a = *store->get("orders", "a");
    a["items"][0]["qty"] = 4;
    a["items"].push_back(J(R"({"productId":"p6","name":"Новый","qty":1,"price":3})"));
    ASSERT_TRUE(store->put("orders", a));
    Json d = *store->get("orders", "d");
    d["status"] = "done";
    ASSERT_TRUE(store->put("orders", d));
    Json f = *store->get("orders", "f");
    f["status"] = "done";
    ASSERT_TRUE(store->put("orders", f));
    Json b = *store->get("orders", "b");
    b["paid"] = true;
    ASSERT_TRUE(store->put("orders", b));
    order("x", "2025-03-30T10:00:00.000Z", R"({"total":77,"items":[{"productId":"p1","qty":1,"price":77}]})");
    ASSERT_TRUE(store->remove("orders", "x"));
    Json g = *store->get("orders", "g");
    g["status"] = "canceled";
    ASSERT_TRUE(store->put("orders", g));
    g["status"] = "done";
    ASSERT_TRUE(store->put("orders", g));

    // A pulled copy replaces an order, also moving it to another time.
    ASSERT_TRUE(store->applyRemote(
        "orders", J(R"({"uuid":"c","createdAt":"2025-03-31T08:00:00.000Z","updatedAt":"2099-01-01T00:00:00.000Z",)"
                    R"("total":8,"paid":false,"items":[{"productId":"p7","name":"Пулл","qty":2,"price":4}]})")));
    ASSERT_TRUE(store->applyRemote(
        "orders", J(R"({"uuid":"y","createdAt":"2025-03-30T09:00:00.000Z","updatedAt":"2025-03-30T09:00:00.000Z",)"
                    R"("total":5,"paid":true,"items":[{"productId":"p8","qty":5,"price":1}]})")));

    // A batch that fails leaves neither its orders nor its lines behind.
    EXPECT_FALSE(store->batch([&] {
      Json e = *store->get("orders", "e");
      e["status"] = "done";
      store->put("orders", e);
      Json moved = *store->get("orders", "y");
      moved["createdAt"] = "2025-03-29T00:00:00.000Z";
      store->applyRemote("orders", moved);
      order("z", "2025-03-30T10:00:00.000Z", R"({"total":1,"items":[{"productId":"p1","qty":100,"price":1}]})");
      return false;
    }));
  }
};

TEST_P(ReportLines, report_equals_the_walk_over_every_order) {
  seed();
  const Period& p = GetParam();
  const auto fast = store->report(p.actor, p.from, p.offset, p.to);
  ASSERT_TRUE(fast);
  expectSame(*fast, plainReport(*store, p.actor, p.from, p.offset, p.to));
}

// The file as a till from before table sales left it: the old per-line
// tables, the narrow created index, no mark of a finished fill.
void makeOlder(std::shared_ptr<Store>& store, const std::function<bool(const QString&)>& exec) {
  runTask(store->close());
  store.reset();
  for (const char* text : {"DROP TABLE sales", "DROP TABLE lineKeys",
                           "CREATE TABLE lines (created TEXT NOT NULL, o TEXT NOT NULL, n INTEGER NOT NULL, actor TEXT, "
                           "k INTEGER NOT NULL, qty REAL, price REAL, cost REAL, PRIMARY KEY (created, o, n)) WITHOUT ROWID",
                           "CREATE TABLE lineKeys (k INTEGER PRIMARY KEY, pid TEXT NOT NULL, vid TEXT, name, label)",
                           "INSERT INTO lineKeys (k, pid) VALUES (1, 'stale')", "DROP INDEX rec_created",
                           "CREATE INDEX rec_created ON rec (c, created)", "UPDATE meta SET v='2' WHERE k='lines'"})
    ASSERT_TRUE(exec(QString::fromLatin1(text))) << text;
}

TEST_P(ReportLines, a_file_without_the_table_answers_the_same_before_and_after_its_fill) {
  seed();
  makeOlder(store, [this](const QString& q) { return execPeek(q); });
  reopen();
  const Period& p = GetParam();
  EXPECT_FALSE(store->salesReady());
  const auto before = store->report(p.actor, p.from, p.offset, p.to);
  ASSERT_TRUE(before);
  expectSame(*before, plainReport(*store, p.actor, p.from, p.offset, p.to));
  for (int i = 0; i < 10 && !store->salesReady(); ++i) time().advance(Store::kFillPause);
  ASSERT_TRUE(store->salesReady());
  const auto after = store->report(p.actor, p.from, p.offset, p.to);
  ASSERT_TRUE(after);
  expectSame(*after, plainReport(*store, p.actor, p.from, p.offset, p.to));
}

INSTANTIATE_TEST_SUITE_P(Periods, ReportLines, ::testing::ValuesIn(kPeriods),
                         [](const ::testing::TestParamInfo<Period>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// A shop of several fill slices, whose created times come in runs of seven
// equal ones, so that slices end inside a run.
class SalesFill : public StoreTest {
 protected:
  static constexpr int kOrders = 3 * int(Store::kFillRows) + 50;

  static QString createdAt(int i) {
    return iso::format(QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC).addSecs(int64_t(i / 7) * 600));
  }

  void seed() {
    ASSERT_TRUE(store->batch([&] {
      for (int i = 0; i < kOrders; ++i) {
        Json items = Json::array();
        for (int l = 0; l <= i % 3; ++l) {
          const int p = (i + l) % 9;
          Json line{{"productId", "p" + std::to_string(p)}, {"name", "Товар " + std::to_string(p)},
                    {"qty", 1 + l}, {"price", 10.5 + p}, {"cost", p % 4 == 0 ? 0.0 : 3.0 + p}};
          if (p % 3 == 0) line["variationId"] = "v" + std::to_string(l);
          items.push_back(line);
        }
        const char* status = i % 11 == 0 ? "canceled" : i % 13 == 0 ? "reserved" : i % 17 == 0 ? "returned" : "done";
        Json o{{"uuid", "o" + std::to_string(i)}, {"createdAt", createdAt(i).toStdString()},
               {"status", status},               {"total", 20 + i % 50},
               {"paid", i % 4 != 0},             {"prepaid", i % 4 == 0 ? 5 : 0},
               {"paymentMethod", i % 2 ? "cash" : "card"}, {"items", items}};
        if (i % 3) o["actorEmployeeId"] = i % 3 == 1 ? "e1" : "e2";
        if (!store->put("orders", o)) return false;
      }
      return true;
    }));
  }

  // The report of several periods equals the walk over the records.
  void expectExact(const char* when) {
    SCOPED_TRACE(when);
    const struct {
      std::optional<QString> actor;
      QString from, to;
      int offset;
    } periods[] = {
        {std::nullopt, "2025-01-01T00:00:00.000Z", "2026-01-01T00:00:00.000Z", 0},
        {std::nullopt, createdAt(kOrders / 3), createdAt(2 * kOrders / 3), 300},
        {QStringLiteral("e1"), createdAt(kOrders / 2), "2026-01-01T00:00:00.000Z", -120},
    };
    for (const auto& p : periods) {
      const auto fast = store->report(p.actor, p.from, p.offset, p.to);
      ASSERT_TRUE(fast);
      expectSame(*fast, plainReport(*store, p.actor, p.from, p.offset, p.to));
    }
  }
};

TEST_F(SalesFill, reports_stay_exact_while_the_table_fills_in_slices_beside_writes_and_a_restart) {
  seed();
  makeOlder(store, [this](const QString& q) { return execPeek(q); });
  reopen();
  int slices = 0;
  while (!store->salesReady()) {
    expectExact("during the fill");
    if (slices == 1) {
      // Writes during the fill: an order the fill has not reached yet is
      // edited, one it passed is deleted, an old one is added, and a batch
      // with new line keys is rolled back.
      Json low = *store->get("orders", "o3");
      low["items"][0]["qty"] = 40;
      ASSERT_TRUE(store->put("orders", low));
      ASSERT_TRUE(store->remove("orders", "o" + QString::number(kOrders - 2)));
      ASSERT_TRUE(store->put("orders", J(R"({"uuid":"late","createdAt":"2025-03-01T00:05:00.000Z","total":9,)"
                                         R"("items":[{"productId":"new","qty":1,"price":9}]})")));
      EXPECT_FALSE(store->batch([&] {
        store->put("orders", J(R"({"uuid":"gone","createdAt":"2025-03-02T00:00:00.000Z","total":1,)"
                               R"("items":[{"productId":"never","qty":1,"price":1}]})"));
        return false;
      }));
      expectExact("after writes during the fill");
    }
    if (slices == 2) {
      reopen();  // the till closes halfway; the fill goes on where it stopped
      EXPECT_FALSE(store->salesReady());
    }
    time().advance(Store::kFillPause);
    ASSERT_LT(++slices, 50);
  }
  EXPECT_GE(slices, 3);
  expectExact("after the fill");
  // A key written after the rolled-back batch takes the number it left free.
  ASSERT_TRUE(store->put("orders", J(R"({"uuid":"after","createdAt":"2025-03-03T00:00:00.000Z","total":2,)"
                                     R"("items":[{"productId":"fresh","qty":2,"price":1}]})")));
  reopen();
  EXPECT_TRUE(store->salesReady());
  expectExact("after reopening");
  EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE name='lines'"), QStringList()) << "the old table is gone";
}

}  // namespace

namespace {

// Reports one after another keep working space and the texts they hand out
// between them; each must still be the walk over the records.
class ReportsInARow : public StoreTest {
 protected:
  void order(const std::string& uuid, const char* created, const char* items) {
    Json o = J(items);
    Json full{{"uuid", uuid}, {"createdAt", created}, {"total", 10}, {"paid", true}, {"items", o}};
    ASSERT_TRUE(store->put("orders", full)) << uuid;
  }

  void expectExact(const std::string& when) {
    SCOPED_TRACE(when);
    const struct {
      QString from, to;
    } periods[] = {
        {"2025-01-01T00:00:00.000Z", "2026-01-01T00:00:00.000Z"},
        {"2025-03-02T00:00:00.000Z", "2025-03-03T00:00:00.000Z"},
        {"2025-03-01T00:00:00.000Z", "2025-03-02T00:00:00.000Z"},
    };
    for (const auto& p : periods) {
      const auto fast = store->report(std::nullopt, p.from, 0, p.to);
      ASSERT_TRUE(fast);
      expectSame(*fast, plainReport(*store, std::nullopt, p.from, 0, p.to));
    }
  }
};

TEST_F(ReportsInARow, stay_exact_as_names_labels_and_products_change_between_them) {
  // Each write adds a key to a product already reported, or a product that
  // sorts among the known ones; the reports of every period follow.
  const struct {
    const char* uuid;
    const char* created;
    const char* items;
  } writes[] = {
      {"o1", "2025-03-01T10:00:00.000Z", R"([{"productId":"p1","name":"Хлеб","qty":1,"price":30,"cost":10}])"},
      {"o2", "2025-03-02T10:00:00.000Z", R"([{"productId":"p2","variationId":"v","name":"Чай","label":3,"qty":2,"price":5}])"},
      {"o3", "2025-03-02T11:00:00.000Z", R"([{"productId":"p1","name":"Хлеб свежий","qty":1,"price":31}])"},
      {"o4", "2025-03-01T12:00:00.000Z", R"([{"productId":"p1","name":"Багет","qty":3,"price":20,"cost":8}])"},
      {"o5", "2025-03-02T12:00:00.000Z", R"([{"productId":"p2","variationId":"v","name":"Чай","label":"Б","qty":1,"price":5}])"},
      {"o6", "2025-03-01T13:00:00.000Z", R"([{"productId":"p0","name":"Первый","qty":1,"price":1},)"
                                         R"({"productId":"p15","name":"Между","qty":1,"price":2}])"},
      {"o7", "2025-03-02T13:00:00.000Z", R"([{"productId":"p1","name":"Хлеб свежий","qty":2,"price":31}])"},
  };
  for (const auto& w : writes) {
    order(w.uuid, w.created, w.items);
    expectExact(std::string("after ") + w.uuid);
  }
  Json gone = *store->get("orders", "o3");
  ASSERT_TRUE(store->remove("orders", "o3"));
  expectExact("after a delete");
}

TEST_F(ReportsInARow, a_key_number_given_again_after_a_rollback_shows_its_own_name) {
  order("o1", "2025-03-01T10:00:00.000Z", R"([{"productId":"p1","name":"Хлеб","qty":1,"price":30}])");
  // A report inside a batch sees the batch's new key; the batch is rolled
  // back and the number goes to a key of another name.
  EXPECT_FALSE(store->batch([&] {
    order("o2", "2025-03-02T10:00:00.000Z", R"([{"productId":"p1","name":"Яблоко","qty":1,"price":30}])");
    const auto inside = store->report(std::nullopt, "2025-03-02T00:00:00.000Z", 0, "2025-03-03T00:00:00.000Z");
    EXPECT_TRUE(inside && inside->items.size() == 1 && inside->items[0].name == QStringLiteral("Яблоко"));
    return false;
  }));
  order("o3", "2025-03-02T10:00:00.000Z", R"([{"productId":"p1","name":"Батон","label":"L","qty":2,"price":30}])");
  // The day of the new key alone first: no other key's name stands between.
  const auto narrow = store->report(std::nullopt, "2025-03-02T00:00:00.000Z", 0, "2025-03-03T00:00:00.000Z");
  ASSERT_TRUE(narrow);
  ASSERT_EQ(narrow->items.size(), 1u);
  EXPECT_EQ(narrow->items[0].name, QStringLiteral("Батон"));
  EXPECT_EQ(narrow->items[0].label, QStringLiteral("L"));
  expectExact("after the key came again");
}

TEST_F(ReportsInARow, a_damaged_line_in_the_table_counts_as_nothing) {
  order("o1", "2025-03-01T10:00:00.000Z", R"([{"productId":"p1","name":"Хлеб","qty":1,"price":30}])");
  order("o2", "2025-03-02T10:00:00.000Z", R"([{"productId":"p2","name":"Чай","qty":2,"price":5}])");
  expectExact("before the damage");
  // A line naming a key number far beyond any the store gave (as a damaged
  // file could hold) in front of the order's real lines.
  ASSERT_TRUE(execPeek(QStringLiteral("UPDATE sales SET b = CAST(X'FFFFFF7F' || zeroblob(24) || b AS BLOB) WHERE o = 'o2'")));
  ASSERT_EQ(column(QStringLiteral("SELECT typeof(b) || length(b) FROM sales WHERE o = 'o2'")), QStringList{"blob56"});
  expectExact("after the damage");
}

}  // namespace

namespace {

// Reports of periods longer than a stretch add up parts kept from earlier
// reports; every write between them drops the stretch it touches, so each
// report is still the walk over the records.
class ReportParts : public StoreTest {
 protected:
  static constexpr int kOrders = 600;

  static QString createdAt(int i) {
    return iso::format(QDateTime(QDate(2025, 1, 3), QTime(5, 17), Qt::UTC).addSecs(int64_t(i) * 8 * 3600 + (i % 5) * 780));
  }

  // Orders every eight hours over some two hundred days: a dozen stretches,
  // with every status, seller, method and source, and names and labels that
  // change over time, so that each stretch has its own greatest ones.
  void seed() {
    ASSERT_TRUE(store->batch([&] {
      for (int i = 0; i < kOrders; ++i) {
        Json items = Json::array();
        for (int l = 0; l <= i % 3; ++l) {
          const int p = (i + l) % 7;
          Json line{{"productId", "p" + std::to_string(p)},
                    {"name", "Товар " + std::to_string(p) + (i % 40 < 3 ? " новый" : "")},
                    {"qty", 1 + (i + l) % 4},
                    {"price", 10.25 + p},
                    {"cost", p % 3 == 0 ? 0.0 : 2.5 + p}};
          if (p == 5) line["variationId"] = i % 2 ? "a" : "b";
          if (p == 5 && i % 9 == 0) line["label"] = "L" + std::to_string(i % 4);
          if (p == 6 && i % 50 == 7) line["name"] = 60 + i % 3;  // a name that is a number
          items.push_back(line);
        }
        const char* status = i % 11 == 0 ? "canceled" : i % 13 == 0 ? "reserved" : i % 17 == 0 ? "returned" : "done";
        const char* methods[] = {"cash", "card", "online", "barter"};
        const char* sources[] = {"offline", "instagram", "", "catalog"};
        Json o{{"uuid", "o" + std::to_string(i)}, {"createdAt", createdAt(i).toStdString()},
               {"status", status},               {"total", 15 + i % 40},
               {"discount", i % 6 == 0 ? 2 : 0},  {"paid", i % 4 != 0},
               {"prepaid", i % 4 == 0 ? 5 : 0},   {"paymentMethod", methods[i % 4]},
               {"source", sources[(i / 3) % 4]},  {"items", items}};
        if (i % 3) o["actorEmployeeId"] = i % 3 == 1 ? "e1" : "e2";
        if (!store->put("orders", o)) return false;
      }
      return true;
    }));
  }

  // Every period twice: the first report reads and keeps the stretches it
  // covers, the second adds them up from what was kept.
  void expectExact(const std::string& when) {
    SCOPED_TRACE(when);
    const Period periods[] = {
        {"year", std::nullopt, "2025-01-01T00:00:00.000Z", 0, "2026-01-01T00:00:00.000Z"},
        {"year_of_one_actor", QStringLiteral("e1"), "2025-01-01T00:00:00.000Z", 330, "2026-01-01T00:00:00.000Z"},
        {"year_of_owners", QString(), "2024-12-31T19:00:00.000Z", 300, "2025-12-31T19:00:00.000Z"},
        // A day later: the whole days kept at the ends of the year before
        // are added up, one new day is read at each end.
        {"year_a_day_later", std::nullopt, "2025-01-02T00:00:00.000Z", 0, "2026-01-02T00:00:00.000Z"},
        // Exactly two stretches of the grid: no orders read at either edge.
        {"two_stretches", std::nullopt, "2025-02-09T00:00:00.000Z", 0, "2025-03-13T00:00:00.000Z"},
        // Edges inside stretches, and a start just after a stretch begins.
        {"just_after_a_stretch", std::nullopt, "2025-02-09T00:00:00.001Z", -120, "2025-05-03T08:00:00.000Z"},
        {"edges_inside", std::nullopt, "2025-02-10T13:45:10.123Z", 60, "2025-06-30T21:00:00.000Z"},
        {"shorter_than_a_stretch", std::nullopt, "2025-03-01T00:00:00.000Z", 0, "2025-03-10T00:00:00.000Z"},
    };
    for (const auto& p : periods) {
      const StoreReport plain = plainReport(*store, p.actor, p.from, p.offset, p.to);
      for (const char* pass : {"read", "kept"}) {
        SCOPED_TRACE(std::string(pass) + " " + p.name);
        const auto fast = store->report(p.actor, p.from, p.offset, p.to);
        ASSERT_TRUE(fast);
        expectSame(*fast, plain);
      }
    }
  }

  void edit(const char* uuid, const std::function<void(Json&)>& change) {
    Json o = *store->get("orders", uuid);
    change(o);
    ASSERT_TRUE(store->put("orders", o)) << uuid;
  }
};

TEST_F(ReportParts, reports_over_kept_stretches_stay_the_walk_after_every_kind_of_write) {
  seed();
  expectExact("fresh");
  // A line gets a greater name and more goods in the middle of a kept stretch.
  edit("o150", [](Json& o) {
    o["items"][0]["name"] = "Яблоко";
    o["items"][0]["qty"] = 30;
  });
  expectExact("after an edit");
  edit("o160", [](Json& o) { o["status"] = "canceled"; });
  edit("o161", [](Json& o) { o["status"] = "done"; });
  expectExact("after status changes");
  // A pulled copy moves an order to another stretch.
  Json moved = *store->get("orders", "o200");
  moved["createdAt"] = "2025-01-04T10:00:00.000Z";
  moved["updatedAt"] = "2099-01-01T00:00:00.000Z";
  ASSERT_TRUE(store->applyRemote("orders", moved));
  expectExact("after a pulled move");
  ASSERT_TRUE(store->remove("orders", "o300"));
  ASSERT_TRUE(store->put("orders", J(R"({"uuid":"new","createdAt":"2025-03-20T12:00:00.000Z","total":5,"paid":true,)"
                                     R"("items":[{"productId":"p9","name":"Новинка","label":"M","qty":1,"price":5}]})")));
  expectExact("after a delete and a new product");
  // A batch writes into kept stretches, reports inside it, and is rolled
  // back; its lines are of known keys, so no key number is taken back.
  EXPECT_FALSE(store->batch([&] {
    edit("o100", [](Json& o) { o["items"][0]["qty"] = 99; });
    store->put("orders", J(R"({"uuid":"lost","createdAt":"2025-04-02T12:00:00.000Z","total":1,)"
                           R"("items":[{"productId":"p1","name":"Товар 1","qty":100,"price":10.25,"cost":3.5}]})"));
    const auto inside =
        store->report(std::nullopt, "2025-01-01T00:00:00.000Z", 0, "2026-01-01T00:00:00.000Z");
    EXPECT_TRUE(inside);
    if (inside)
      expectSame(*inside, plainReport(*store, std::nullopt, "2025-01-01T00:00:00.000Z", 0, "2026-01-01T00:00:00.000Z"));
    return false;
  }));
  expectExact("after a rolled-back batch");
}

}  // namespace
