/*
 * Drives a Store with puts, removals, pulled records, batches and reopening, and compares what it
 * answers from memory with the rows in its database file. The fixture supplies the store, a clock
 * that moves when a test advances it, and direct SQL access through column() and execPeek().
 * Stamps can therefore be compared as exact texts, starting from 2025-03-08T12:00:00.000Z. The
 * rule behind many of the tests is that memory and file must agree: expectDirtyMatches() checks
 * this for unsent changes, and reopen() makes the store load its state from the file again. Tests
 * that damage or lock the file open the store themselves.
 */
#include "core/base/files.h"
#include "core/base/util.h"
#include "tests/core/store/store_fixture.h"
#include "tests/support/cases.h"

#include <QRegularExpression>

namespace {

const QString kProducts = QStringLiteral("products");
const QString kClients = QStringLiteral("clients");
const QString kOrders = QStringLiteral("orders");

// Joins the keys in the order the record holds them, so comparing two results checks position as
// well as presence. A record {"name":"a","uuid":"u"} gives "name,uuid".
QString keysOf(const Json& j) {
  QStringList k;
  for (auto it = j.begin(); it != j.end(); ++it) k << qs(it.key());
  return k.join(QLatin1Char(','));
}

// ---- put envelope and merge ----

TEST_F(StoreTest, put_without_uuid_creates_a_fresh_v4_record_with_stamps) {
  // A missing uuid and an empty one must behave alike: in both cases the store makes up an
  // identity.
  for (const char* given : {R"({"name":"a"})", R"({"name":"a","uuid":""})"}) {
    Rec r = store->put(kClients, J(given));
    ASSERT_TRUE(r);
    const QString id = textOf((*r)["uuid"]);
    // The third group has to start with 4, the version digit, and the fourth with 8, 9, a or b,
    // the variant bits of a random UUID.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"))
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    EXPECT_EQ(textOf((*r)["createdAt"]), QStringLiteral("2025-03-08T12:00:00.000Z"));
    EXPECT_EQ((*r)["updatedAt"], (*r)["createdAt"]);
    EXPECT_EQ((*r)["deleted"], false);
    // Keys the writer gave come first and the store appends its own after them. The order is the
    // same in both rounds because the empty uuid already sits right after the name.
    EXPECT_EQ(keysOf(*r), QStringLiteral("name,uuid,updatedAt,deleted,createdAt"));
  }
}

TEST_F(StoreTest, put_merges_over_the_stored_record_and_keeps_its_created_stamp) {
  Rec first = store->put(kClients, J(R"({"uuid":"c1","name":"Анна","note":"x","createdAt":"2024-01-02T03:04:05Z"})"));
  ASSERT_TRUE(first);
  EXPECT_EQ(textOf((*first)["createdAt"]), QStringLiteral("2024-01-02T03:04:05Z"));  // the writer's, on the first write
  // Moves the clock so that the second write gets a stamp of its own, 12:00:01.500, and a stale
  // updatedAt would show.
  time().advance(async::ms(1500));
  // The change carries a createdAt of its own to prove that the stored one wins once a record
  // exists.
  const Json change = J(R"({"uuid":"c1","name":"Анна Б","createdAt":"2030-01-01T00:00:00Z"})");
  Rec second = store->put(kClients, change);
  ASSERT_TRUE(second);
  EXPECT_EQ(textOf((*second)["name"]), QStringLiteral("Анна Б"));
  EXPECT_EQ(textOf((*second)["note"]), QStringLiteral("x"));  // not mentioned, kept
  EXPECT_EQ(textOf((*second)["createdAt"]), QStringLiteral("2024-01-02T03:04:05Z"));
  EXPECT_EQ(textOf((*second)["updatedAt"]), QStringLiteral("2025-03-08T12:00:01.500Z"));
  EXPECT_EQ(keysOf(*second), keysOf(*first));  // existing keys keep their place
  EXPECT_EQ(textOf(change["createdAt"]), QStringLiteral("2030-01-01T00:00:00Z"));  // the given map is untouched
  EXPECT_EQ(textOf((*first)["name"]), QStringLiteral("Анна"));  // a handed-out record never changes
}

TEST_F(StoreTest, remove_hides_the_record_and_a_plain_put_brings_it_back) {
  store->put(kClients, J(R"({"uuid":"c1","name":"a"})"));
  // A removal keeps the row and sets its deleted flag, so get() and all() leave the record out
  // while rawGet() and raw() still return it.
  ASSERT_TRUE(store->remove(kClients, "c1"));
  EXPECT_FALSE(store->get(kClients, "c1"));
  ASSERT_TRUE(store->rawGet(kClients, "c1"));
  EXPECT_TRUE(store->all(kClients).empty());
  EXPECT_EQ(store->raw(kClients).size(), 1u);
  EXPECT_EQ(column("SELECT deleted FROM rec WHERE uuid='c1'"), QStringList{"1"});

  // The change says nothing about deleted, so it is the put itself that resets the flag.
  Rec back = store->put(kClients, J(R"({"uuid":"c1","note":"n"})"));
  EXPECT_EQ((*back)["deleted"], false);
  EXPECT_TRUE(store->get(kClients, "c1"));
}

TEST_F(StoreTest, remove_of_an_unknown_uuid_changes_nothing) {
  EXPECT_FALSE(store->remove(kClients, "nope"));
  // Orders go through the bounded cache tested further down, so the miss is tried there as well as
  // on clients.
  EXPECT_FALSE(store->remove(kOrders, "nope"));
  EXPECT_EQ(store->pendingCount(), 0);
  EXPECT_EQ(column("SELECT COUNT(*) FROM rec"), QStringList{"0"});
}

// One record to put, and the row expected for it: the ten columns joined with bars, where a dash
// stands for NULL and nothing between two bars for an empty text.
struct ColumnCase {
  const char* collection;
  const char* record;
  const char* columns;  // client|ref|status|paid|paid_at|code|total|method|created|hay
};

class DerivedColumns : public StoreTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(DerivedColumns, are_taken_from_the_record) {
  const ColumnCase& c = GetParam();
  Rec r = store->put(c.collection, J(c.record));
  ASSERT_TRUE(r);
  // In SQL, joining NULL to a text gives NULL, so without COALESCE one unset column would wipe out
  // the whole line. The uuid is taken from the returned record because the cases leave it for the
  // store to create.
  const QStringList got = column(
      "SELECT COALESCE(client,'-')||'|'||COALESCE(ref,'-')||'|'||COALESCE(status,'-')||'|'||COALESCE(paid,'-')||'|'||"
      "COALESCE(paid_at,'-')||'|'||COALESCE(code,'-')||'|'||COALESCE(total,'-')||'|'||COALESCE(method,'-')||'|'||"
      "COALESCE(created,'-')||'|'||COALESCE(hay,'-') FROM rec WHERE uuid=?",
      {textOf((*r)["uuid"])});
  EXPECT_EQ(got, QStringList{c.columns});
}

// The first full order shows the conversions: the total "12,5" becomes 12.5, 15:00 at +03:00
// becomes 12:00Z, and the search text is the code plus the lower-cased client and item names. The
// null phone, the bare 7 and the item without a name add nothing to it. In the last case the
// unreadable times become NULL, while the missing status, method and search text are empty and the
// missing code and total are zero.
INSTANTIATE_TEST_SUITE_P(
    StoreColumns, DerivedColumns,
    ::testing::Values(
        ColumnCase{"operations", R"({"clientId":"k9","type":"payment"})",
                   "k9|-|-|-|-|-|-|-|2025-03-08T12:00:00.000Z|-"},
        ColumnCase{"orderNotes", R"({"text":"x"})", "-|-|-|-|-|-|-|-|2025-03-08T12:00:00.000Z|-"},
        ColumnCase{"orderNotes", R"({"orderId":"o1","text":"x"})", "-|o1|-|-|-|-|-|-|2025-03-08T12:00:00.000Z|-"},
        ColumnCase{"orders",
                   R"({"code":1042,"clientName":"Анна","clientPhone":null,"total":"12,5","paid":true,)"
                   R"("paidAt":"2025-03-08T15:00:00+03:00","paymentMethod":"card","createdAt":"2025-03-01 10:00:00",)"
                   R"("items":[{"name":"Хлеб"},7,{"name":"Молоко"},{"qty":1}]})",
                   "-|-||1|2025-03-08T12:00:00.000Z|1042|12.5|card|2025-03-01T10:00:00.000Z|1042 анна хлеб молоко"},
        ColumnCase{"orders", R"({"clientId":5,"paidAt":"not a time","createdAt":"soon"})",
                   "5|-||0|-|0|0.0||-|"}),
    CaseIndexName());

// ---- dirty set and the dirty column ----

TEST_F(StoreTest, dirty_set_equals_the_dirty_column_across_writes_pulls_and_reopen) {
  store->put(kClients, J(R"({"uuid":"a"})"));
  store->put(kClients, J(R"({"uuid":"b"})"));
  store->put(kOrders, J(R"({"uuid":"o1","code":1})"));
  // Removing b is itself a change still to be sent, so b has to stay in the dirty set.
  store->remove(kClients, "b");
  expectDirtyMatches("clients");
  expectDirtyMatches("orders");

  // The pulled copy of a is stamped five seconds after the local write, so it replaces that write
  // and clears its dirty mark. Record z has no local version, so even its old stamp is accepted
  // and it arrives clean.
  time().advance(async::ms(5000));
  ASSERT_TRUE(store->applyRemote(kClients, J(R"({"uuid":"a","updatedAt":"2025-03-08T12:00:05.000Z"})")));
  ASSERT_TRUE(store->applyRemote(kClients, J(R"({"uuid":"z","updatedAt":"2020-01-01T00:00:00.000Z"})")));
  ASSERT_TRUE(store->markClean(kOrders, "o1"));
  expectDirtyMatches("clients");
  expectDirtyMatches("orders");
  EXPECT_EQ(store->dirty(kClients), QSet<QString>{"b"});
  EXPECT_EQ(store->pendingCount(), 1);

  // After reopening, the dirty set can come only from the file, which shows that the column was
  // kept up to date along the way.
  reopen();
  EXPECT_EQ(store->dirty(kClients), QSet<QString>{"b"});
  EXPECT_TRUE(store->dirty(kOrders).isEmpty());
  expectDirtyMatches("clients");
}

TEST_F(StoreTest, mark_all_clean_empties_the_set_and_the_column) {
  store->put("expenses", J(R"({"title":"a"})"));
  store->put("expenses", J(R"({"title":"b"})"));
  ASSERT_TRUE(store->markAllClean("expenses"));
  EXPECT_TRUE(store->dirty("expenses").isEmpty());
  expectDirtyMatches("expenses");
}

// ---- applyRemote ----

struct RemoteCase {
  const char* local;   // null: no local change pending
  const char* pulled;  // updatedAt of the pulled copy
  bool replaced;
};

// Runs one conflict between a local change and a pulled copy for each RemoteCase.
class ApplyRemote : public StoreTest, public ::testing::WithParamInterface<RemoteCase> {};

// Stamps are compared by whole seconds, and on a tie the unsent local change stays. A local
// 12:00:00.900 holds against a pulled 12:00:00.100 but loses to 12:00:01.000, though that is just
// 100 ms later.
TEST_P(ApplyRemote, newer_server_copy_wins_over_an_unsent_change_by_the_second) {
  const RemoteCase& c = GetParam();
  if (c.local) {
    // The clock has to be set before the put, because the put takes updatedAt from it.
    time().setNow(QDateTime::fromString(c.local, Qt::ISODateWithMs));
    store->put(kClients, J(R"({"uuid":"k","name":"mine","localOnly":1})"));
  }
  Json pulled = J(R"({"uuid":"k","name":"theirs"})");
  pulled["updatedAt"] = c.pulled;
  ASSERT_TRUE(store->applyRemote(kClients, pulled));
  Rec now = store->rawGet(kClients, "k");
  ASSERT_TRUE(now);
  EXPECT_EQ(textOf((*now)["name"]), c.replaced ? QStringLiteral("theirs") : QStringLiteral("mine"));
  // A local change that held its ground must remain dirty, or it would never be sent. A replaced
  // record equals the server's copy and has nothing left to send.
  EXPECT_EQ(store->dirty(kClients).contains("k"), !c.replaced);
  if (c.replaced) {
    EXPECT_EQ(*now, pulled);  // as it came: local-only keys are gone
  }
  expectDirtyMatches("clients");
}

INSTANTIATE_TEST_SUITE_P(
    StoreRemote, ApplyRemote,
    ::testing::Values(RemoteCase{nullptr, "2020-01-01T00:00:00.000Z", true},
                      RemoteCase{"2025-03-08T12:00:00.900Z", "2025-03-08T12:00:00.100Z", false},  // same second
                      RemoteCase{"2025-03-08T12:00:00.900Z", "2025-03-08T12:00:00Z", false},
                      RemoteCase{"2025-03-08T12:00:00.900Z", "2025-03-08T12:00:01.000Z", true},
                      RemoteCase{"2025-03-08T12:00:05.000Z", "2025-03-08T12:00:01.000Z", false}),
    CaseIndexName());

// The call reports success although nothing is stored, so one such record does not fail a batch
// that returns the result of applyRemote().
TEST_F(StoreTest, apply_remote_drops_records_without_identity) {
  EXPECT_TRUE(store->applyRemote(kClients, J(R"({"name":"x"})")));
  EXPECT_TRUE(store->raw(kClients).empty());
}

// ---- log collections and their cache ----

TEST_F(StoreTest, log_cache_holds_the_3000_most_recent_records) {
  ASSERT_TRUE(store->batch([&] {
    // The bound is inclusive, so this writes one record more than the cache holds: o0 to o3000 are
    // 3001 records for 3000 places, and o0 falls out.
    for (int i = 0; i <= int(Store::kLogCacheSize); ++i)
      if (!store->applyRemote(kOrders, Json{{"uuid", "o" + std::to_string(i)}, {"code", i}})) return false;
    return true;
  }));
  // The rows change behind the store's back; only records no longer cached
  // show the change.
  ASSERT_TRUE(execPeek("UPDATE rec SET j=json_set(j,'$.code',-1) WHERE c='orders'"));
  // The order of these reads matters, since each miss loads a record and pushes another out.
  // Reading o0 evicts o1; if o1 were read before o2, its return would evict o2 and the check for 2
  // would fail.
  EXPECT_EQ(util::toI((*store->rawGet(kOrders, "o0"))["code"]), -1);  // the oldest was dropped
  EXPECT_EQ(util::toI((*store->rawGet(kOrders, "o3000"))["code"]), 3000);
  EXPECT_EQ(util::toI((*store->rawGet(kOrders, "o2"))["code"]), 2);  // o0 came back in place of o1
  EXPECT_EQ(util::toI((*store->rawGet(kOrders, "o1"))["code"]), -1);
}

TEST_F(StoreTest, rows_that_do_not_decode_are_skipped_everywhere) {
  store->put(kClients, J(R"({"uuid":"good"})"));
  store->put(kOrders, J(R"({"uuid":"o1","code":1})"));
  // The store is closed before the rows are planted, so it meets them while loading from the file
  // on reopen().
  runTask(store->close());
  store.reset();
  // The rows fail in different ways: text that is not JSON, valid JSON that is an array or a
  // string instead of an object, and a collection name the other tests never use. The ops table
  // gets a broken entry as well.
  ASSERT_TRUE(execPeek(
      "INSERT INTO rec (c, uuid, j, deleted, dirty) VALUES ('clients','bad','{nope',0,0),('clients','list','[1]',0,0),"
      "('orders','bad','\"text\"',0,0),('nowhere','x','{}',0,1)"));
  ASSERT_TRUE(execPeek("INSERT INTO ops (uuid, j) VALUES ('op', 'broken')"));
  reopen();
  EXPECT_EQ(store->all(kClients).size(), 1u);
  EXPECT_FALSE(store->rawGet(kOrders, "bad"));
  EXPECT_EQ(store->all(kOrders).size(), 1u);
  EXPECT_EQ(store->orders(std::nullopt, std::nullopt, "all", std::nullopt, 10, "").value().size(), 1u);
  EXPECT_TRUE(store->ops().empty());
}

// ---- batch ----

TEST_F(StoreTest, failed_batch_leaves_memory_equal_to_the_database) {
  // Leaves p1 clean and o1 dirty before the batch. The batch then flips both marks, so the
  // rollback has to restore a mark in each direction.
  store->put(kProducts, J(R"({"uuid":"p1","name":"old","stock":5})"));
  store->put(kOrders, J(R"({"uuid":"o1","code":1})"));
  store->markClean(kProducts, "p1");
  const Rec productBefore = store->rawGet(kProducts, "p1");
  const int64_t pendingBefore = store->pendingCount();

  // Touches each kind of state the store keeps: an overwritten and a new product, a cached order,
  // another collection, a stock operation and a clean mark. The inner batch fails last, when the
  // earlier changes are already in memory.
  const bool ok = store->batch([&] {
    store->put(kProducts, J(R"({"uuid":"p1","name":"new"})"));
    store->put(kProducts, J(R"({"uuid":"p2","name":"added"})"));
    store->put(kOrders, J(R"({"uuid":"o1","code":99})"));
    store->put(kClients, J(R"({"uuid":"c1"})"));
    store->stockOp("order", "p1", std::nullopt, -2.0, std::nullopt);
    store->markClean(kOrders, "o1");
    return store->batch([] { return false; });  // a nested failure fails the whole
  });
  EXPECT_FALSE(ok);

  EXPECT_EQ(store->rawGet(kProducts, "p1"), productBefore);
  EXPECT_FALSE(store->rawGet(kProducts, "p2"));
  EXPECT_EQ(store->raw(kProducts).size(), 1u);
  EXPECT_FALSE(store->rawGet(kClients, "c1"));
  EXPECT_EQ(util::toI((*store->rawGet(kOrders, "o1"))["code"]), 1);
  EXPECT_TRUE(store->ops().empty());
  EXPECT_EQ(store->pendingCount(), pendingBefore);
  // The counts above could agree by chance, so the dirty set is compared with the column for each
  // collection the batch wrote to.
  for (const char* c : {"products", "orders", "clients"}) expectDirtyMatches(c);

  // And the store goes on working after the rollback.
  ASSERT_TRUE(store->put(kProducts, J(R"({"uuid":"p3"})")));
  reopen();
  // The two products are p1 and p3; p2 went with the rollback. The stock still reads 5, so the
  // operation of -2 left no trace in the file either.
  EXPECT_EQ(store->raw(kProducts).size(), 2u);
  EXPECT_EQ(util::toD((*store->get(kProducts, "p1"))["stock"]), 5.0);
}

TEST_F(StoreTest, batch_commits_all_at_once_and_nested_batches_join_it) {
  ASSERT_TRUE(store->batch([&] {
    store->put(kClients, J(R"({"uuid":"a"})"));
    // The inner callback turns the returned record into the yes or no a batch expects, and the
    // outer batch passes that answer on as its own result.
    return store->batch([&] { return store->put(kClients, J(R"({"uuid":"b"})")) != nullptr; });
  }));
  EXPECT_EQ(column("SELECT COUNT(*) FROM rec WHERE c='clients'"), QStringList{"2"});
}

// ---- meta values ----

TEST_F(StoreTest, meta_is_saved_400ms_after_the_last_change) {
  store->setClockOffsetMs(-1234);
  store->setRev(42);
  store->setSince(QStringLiteral("2025-03-08T11:00:00.000Z"));
  store->put(kClients, J(R"({"uuid":"a"})"));
  time().advance(async::ms(300));
  store->touch();
  time().advance(async::ms(399));
  EXPECT_TRUE(column("SELECT v FROM meta WHERE k='rev'").isEmpty());
  time().advance(async::ms(1));
  EXPECT_EQ(column("SELECT v FROM meta WHERE k='rev'"), QStringList{"42"});
  reopen();
  EXPECT_EQ(store->clockOffsetMs(), -1234);
  EXPECT_EQ(store->rev(), 42);
  EXPECT_EQ(store->since(), QStringLiteral("2025-03-08T11:00:00.000Z"));
  // Stamps follow the server's clock.
  EXPECT_EQ(store->nowIso(), QStringLiteral("2025-03-08T11:59:59.466Z"));
}

TEST_F(StoreTest, meta_values_that_are_not_integers_read_as_defaults) {
  runTask(store->close());
  store.reset();
  // The offset 1.5 must not be cut down to 1: a text that is not a whole number counts as no
  // value, and the defaults are -1 for the revision and 0 for the offset.
  ASSERT_TRUE(execPeek("INSERT OR REPLACE INTO meta (k, v) VALUES ('rev','x'),('clockOffsetMs','1.5')"));
  reopen();
  EXPECT_EQ(store->rev(), -1);
  EXPECT_EQ(store->clockOffsetMs(), 0);
  EXPECT_EQ(store->since(), std::nullopt);
}

// The result has three fraction digits and is in UTC. A text without a zone is read as UTC and
// missing seconds become zero, so "20:30" gives 20:30:00.000Z. Values that are not texts give
// nothing.
TEST(StoreUtcIso, normalises_time_texts) {
  EXPECT_EQ(Store::utcIso(Json("2025-03-08T20:30:05.120456Z")), QStringLiteral("2025-03-08T20:30:05.120Z"));
  EXPECT_EQ(Store::utcIso(Json("2025-03-08T23:30:05+03:00")), QStringLiteral("2025-03-08T20:30:05.000Z"));
  EXPECT_EQ(Store::utcIso(Json("2025-03-08 20:30")), QStringLiteral("2025-03-08T20:30:00.000Z"));
  EXPECT_EQ(Store::utcIso(Json()), std::nullopt);
  EXPECT_EQ(Store::utcIso(Json(12)), std::nullopt);
}

// ---- open and close ----

TEST_F(StoreTest, a_closed_store_refuses_every_operation) {
  // Stored before closing, so the later get() and all() are refused because the store is closed
  // and not because the product is unknown.
  Rec p = store->put(kProducts, J(R"({"uuid":"p1","stock":1})"));
  runTask(store->close());
  runTask(store->close());  // a second close does nothing
  EXPECT_FALSE(store->put(kClients, J(R"({"uuid":"a"})")));
  EXPECT_EQ(store->error(), QStringLiteral("closed"));
  EXPECT_FALSE(store->get(kProducts, "p1"));
  EXPECT_FALSE(store->rawGet(kOrders, "x"));
  EXPECT_TRUE(store->all(kProducts).empty());
  EXPECT_FALSE(store->remove(kProducts, "p1"));
  EXPECT_FALSE(store->applyRemote(kClients, J(R"({"uuid":"a"})")));
  EXPECT_TRUE(store->stockOp("order", "p1", std::nullopt, -1.0, std::nullopt).is_null());
  EXPECT_FALSE(store->foldStockOps());
  EXPECT_FALSE(store->dropOps({"x"}));
  EXPECT_FALSE(store->markClean(kProducts, "p1"));
  EXPECT_FALSE(store->batch([] { return true; }));
  EXPECT_FALSE(store->orders(std::nullopt, std::nullopt, "all", std::nullopt, 5, ""));
  EXPECT_FALSE(store->report(std::nullopt, "2025", 0, "2026"));
  EXPECT_FALSE(store->maxOrderCode());
  // touch() and flush() give no result to check here; they just have to return without trouble on
  // a closed store.
  store->touch();
  runTask(store->flush());
  EXPECT_TRUE(store->isClosed());
}

TEST_F(StoreTest, closing_saves_meta_once_and_a_late_timer_saves_nothing) {
  store->setRev(5);
  store->put(kClients, J(R"({"uuid":"a"})"));  // starts the save timer
  runTask(store->close());
  EXPECT_EQ(column("SELECT v FROM meta WHERE k='rev'"), QStringList{"5"});
  // Changes the value in memory after the close. If the timer started by the put still saved, the
  // row would turn to 6 once the clock passes the delay.
  store->setRev(6);
  time().advance(async::ms(1000));
  EXPECT_EQ(column("SELECT v FROM meta WHERE k='rev'"), QStringList{"5"});
}

// Starts without an open store, so that each test can prepare the folder or the file before
// calling Store::open().
class StoreOpenTest : public HomeTest {};

TEST_F(StoreOpenTest, a_damaged_file_is_reported_not_opened) {
  ASSERT_TRUE(QDir().mkpath(at("data")));
  // An SQLite database begins with a fixed header text, so a file filled with one letter cannot be
  // taken for an empty or new one.
  ASSERT_TRUE(files::writeAtomic(at("data/shop_3.db"), QByteArray(8192, 'x')));
  StoreOpen o = runTask(Store::open(at("data"), 3));
  EXPECT_FALSE(o);
  EXPECT_EQ(o.error, QStringLiteral("corrupt"));
}

TEST_F(StoreOpenTest, a_folder_that_cannot_be_made_is_reported) {
  // A plain file takes the name of the parent folder, so creating "data/sub" below it must fail.
  ASSERT_TRUE(files::writeAtomic(at("data"), "a file where the folder should be"));
  StoreOpen o = runTask(Store::open(at("data/sub"), 3));
  EXPECT_FALSE(o);
  EXPECT_EQ(o.error, QStringLiteral("unwritable"));
}

TEST_F(StoreOpenTest, a_database_locked_by_another_program_is_reported) {
  ASSERT_TRUE(QDir().mkpath(at("data")));
  sql::Db other;
  ASSERT_TRUE(other.open(at("data/shop_3.db")));
  // Creating a table first makes this a real database file. The exclusive transaction then keeps
  // other connections out until the ROLLBACK below, after which the same open has to succeed.
  ASSERT_TRUE(other.exec("CREATE TABLE t (x)"));
  ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
  StoreOpen o = runTask(Store::open(at("data"), 3));
  EXPECT_FALSE(o);
  EXPECT_EQ(o.error, QStringLiteral("locked"));
  other.exec("ROLLBACK");
  EXPECT_TRUE(runTask(Store::open(at("data"), 3)));
}

// Pulled records come from the server already, so they must not count as unsent, neither when they
// are stored nor after the dirty set is loaded again.
TEST_F(StoreTest, a_fresh_store_of_a_synced_shop_has_nothing_pending) {
  ASSERT_TRUE(store->batch([&] {
    return store->applyRemote(kClients, J(R"({"uuid":"a","updatedAt":"2025-01-01T00:00:00Z"})")) &&
           store->applyRemote(kOrders, J(R"({"uuid":"o","updatedAt":"2025-01-01T00:00:00Z"})"));
  }));
  reopen();
  EXPECT_EQ(store->pendingCount(), 0);
  EXPECT_EQ(store->all(kClients).size(), 1u);
  EXPECT_TRUE(QFile::exists(dbPath()));
}

}  // namespace

// The write log is copied into the file when writes pause, once enough was
// written to be worth it; a little waits. Nothing is lost either way. (The
// file itself grows only when the log is copied into it.)
TEST_F(StoreTest, a_long_write_log_is_copied_into_the_file_when_writes_pause) {
  auto fileSize = [&] { return QFileInfo(dbPath()).size(); };
  const qint64 opened = fileSize();
  ASSERT_TRUE(store->put(QStringLiteral("orders"), J(R"({"uuid":"first","code":1})")));
  time().advance(Store::kMetaSaveDelay + async::ms(10));
  EXPECT_EQ(fileSize(), opened) << "a little waits";

  // A long name makes each record bulky, so copying the log has to enlarge the file and the size
  // check can notice it.
  const std::string name(300, 'x');
  // The clock stands still during the loop, so the writes form one burst with no pause in it,
  // however long the loop really takes.
  for (int i = 0; i < Store::kIdleCheckpointWrites; ++i)
    ASSERT_TRUE(store->put(QStringLiteral("orders"), J(("{\"uuid\":\"o" + std::to_string(i) + "\",\"clientName\":\"" +
                                                         name + "\"}").c_str())));
  // Stops 10 ms short of the delay after the last write; the next 20 ms carry the clock past it,
  // and the copy happens then.
  time().advance(Store::kMetaSaveDelay - async::ms(10));
  EXPECT_EQ(fileSize(), opened) << "not while writes go on";
  time().advance(async::ms(20));
  EXPECT_GT(fileSize(), opened);
  reopen();
  EXPECT_TRUE(store->get(QStringLiteral("orders"), QStringLiteral("o0")));
  EXPECT_TRUE(store->get(QStringLiteral("orders"), QStringLiteral("first")));
}
