// A damaged shop file is told apart from a missing record: nothing it still
// holds is cleaned away, and a file that must be refused is left untouched.

#include "tests/core/store/store_fixture.h"

#include "core/base/files.h"

namespace {

class StoreDamage : public StoreTest {
 protected:
  // Breaks one byte of a record's stored text, as a bad sector would.
  void breakText(const QString& uuid) {
    runTask(store->close());
    store.reset();
    ASSERT_TRUE(execPeek(QStringLiteral("UPDATE rec SET j = '#' || substr(j, 2) WHERE uuid=?"), {uuid}));
    StoreOpen o = runTask(Store::open(dataDir(), kShop));
    ASSERT_TRUE(o) << o.error.toStdString();
    store = o.store;
  }
};

struct DamageCase {
  const char* name;
  const char* collection;
};

class StoreDamagedRow : public StoreDamage, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(StoreDamagedRow, is_damage_not_a_missing_record_and_stays_dirty) {
  const QString c = QString::fromLatin1(GetParam().collection);
  Rec r = store->put(c, Json{{"name", "x"}, {"total", 10}});
  ASSERT_TRUE(r);
  const QString uuid = textOf(member(*r, "uuid"));
  breakText(uuid);
  EXPECT_FALSE(store->rawGet(c, uuid));
  EXPECT_TRUE(store->hasRow(c, uuid));
  EXPECT_FALSE(store->hasRow(c, QStringLiteral("no-such-uuid")));
  EXPECT_TRUE(store->damaged());
  EXPECT_TRUE(store->dirty(c).contains(uuid));
}

INSTANTIATE_TEST_SUITE_P(Store, StoreDamagedRow,
                         ::testing::Values(DamageCase{"kept_in_memory", "clients"}, DamageCase{"read_by_query", "orders"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(StoreDamage, a_sound_file_is_not_damaged_after_its_check) {
  store->put("clients", Json{{"name", "x"}});
  reopen();
  for (int i = 0; i < 10; ++i) time().advance(async::ms(1));
  EXPECT_FALSE(store->damaged());
}

TEST_F(StoreDamage, an_overwritten_page_is_found_by_the_check_after_opening) {
  store->batch([&] {
    for (int i = 0; i < 400; ++i) store->put("orders", Json{{"total", i}, {"note", std::string(200, 'n')}});
    return true;
  });
  runTask(store->close());
  store.reset();
  // Fold the log into the file, then overwrite a page in its middle.
  ASSERT_TRUE(peek().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  peek().close();
  {
    QFile f(dbPath());
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_GT(f.size(), 40 * 4096);
    f.seek(20 * 4096);
    f.write(QByteArray(3 * 4096, '\x5a'));
  }
  StoreOpen o = runTask(Store::open(dataDir(), kShop));
  if (o) {
    store = o.store;
    bool told = false;
    store->setOnDamage([&told] { told = true; });
    for (int i = 0; i < 10 && !store->damaged(); ++i) time().advance(async::ms(1));
    EXPECT_TRUE(store->damaged());
    drainEvents();
    EXPECT_TRUE(told);
  } else {
    EXPECT_EQ(o.error, QStringLiteral("corrupt"));
  }
}

// Record texts as a bad sector or a foreign writer leaves them.
constexpr const char* kNotJson = "UPDATE rec SET j = '#' || substr(j, 2) WHERE uuid=?";
constexpr const char* kBrokenUtf8 = "UPDATE rec SET j = CAST(X'7B226E616D65223A22FF227D' AS TEXT) WHERE uuid=?";
constexpr const char* kNotAnObject = "UPDATE rec SET j = '[1,2]' WHERE uuid=?";

struct UnreadableCase {
  const char* name;
  std::vector<int> broken;  // which of the orders, in the order written
  std::vector<const char*> how;
};

class StoreUnreadableRows : public StoreDamage, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(StoreUnreadableRows, every_one_is_counted_and_told_whatever_rows_follow) {
  // More orders than one slice of the check reads, so that rows after the
  // first slice are checked as well.
  constexpr int kOrders = int(Store::kCheckRows) + 50;
  std::vector<QString> uuids;
  store->batch([&] {
    for (int i = 0; i < kOrders; ++i) uuids.push_back(textOf(member(*store->put("orders", Json{{"total", i}}), "uuid")));
    return true;
  });
  runTask(store->close());
  store.reset();
  const UnreadableCase& c = GetParam();
  for (size_t i = 0; i < c.broken.size(); ++i)
    ASSERT_TRUE(execPeek(QString::fromLatin1(c.how[i]), {uuids[size_t(c.broken[i])]}));
  StoreOpen o = runTask(Store::open(dataDir(), kShop));
  ASSERT_TRUE(o) << o.error.toStdString();
  store = o.store;
  bool told = false;
  store->setOnDamage([&told] { told = true; });
  for (int i = 0; i < 10; ++i) time().advance(async::ms(1));
  drainEvents();
  EXPECT_EQ(store->unreadable(), int64_t(c.broken.size()));
  EXPECT_TRUE(store->damaged());
  EXPECT_TRUE(told);
}

INSTANTIATE_TEST_SUITE_P(
    Store, StoreUnreadableRows,
    ::testing::Values(
        UnreadableCase{"not_json_before_sound_rows", {0}, {kNotJson}},
        UnreadableCase{"broken_utf8_after_sound_rows", {int(Store::kCheckRows) + 40}, {kBrokenUtf8}},
        UnreadableCase{"not_json_then_broken_utf8_then_a_list",
                       {1, 7, int(Store::kCheckRows) + 10},
                       {kNotJson, kBrokenUtf8, kNotAnObject}}),
    [](const auto& info) { return info.param.name; });

// Tables of another program's shape under the till's own names: the file is
// a sound SQLite file and passes its header, but the till will not open it.
struct ForeignCase {
  const char* name;
  const char* schema;
};

class StoreForeignFile : public StoreDamage, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(StoreForeignFile, is_refused_before_anything_is_written_to_it) {
  runTask(store->close());
  store.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(dbPath() + QString::fromLatin1(suffix));
  {
    sql::Db other;
    ASSERT_TRUE(other.open(dbPath()));
    ASSERT_TRUE(other.exec(GetParam().schema)) << other.message().toStdString();
  }
  const QByteArray before = files::readAll(dbPath()).value();
  ASSERT_GE(before.size(), 100);
  ASSERT_EQ(before[18], 1);  // a rollback-journal file, as another program left it
  StoreOpen o = runTask(Store::open(dataDir(), kShop));
  EXPECT_FALSE(o);
  const QByteArray after = files::readAll(dbPath()).value();
  EXPECT_EQ(after.left(100).toHex().toStdString(), before.left(100).toHex().toStdString());
  EXPECT_TRUE(after == before);
  EXPECT_FALSE(QFile::exists(dbPath() + "-wal"));
}

INSTANTIATE_TEST_SUITE_P(
    Store, StoreForeignFile,
    ::testing::Values(
        ForeignCase{"records_of_another_shape", "CREATE TABLE rec (c TEXT, uuid TEXT, j TEXT); INSERT INTO rec VALUES ('a', 'b', '{}')"},
        ForeignCase{"values_of_another_shape", "CREATE TABLE meta (k TEXT PRIMARY KEY); INSERT INTO meta VALUES ('x')"},
        ForeignCase{"stock_queue_of_another_shape", "CREATE TABLE ops (seq INTEGER PRIMARY KEY, what TEXT); INSERT INTO ops VALUES (1, 'x')"}),
    [](const auto& info) { return info.param.name; });

struct HeaderCase {
  const char* name;
  int offset;
  char value;
  const char* reason;
};

class StoreRefusedHeader : public StoreDamage, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(StoreRefusedHeader, names_the_reason_and_leaves_the_file_as_it_was) {
  store->put("clients", Json{{"name", "x"}});
  runTask(store->close());
  store.reset();
  ASSERT_TRUE(peek().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  peek().close();
  QByteArray bytes = files::readAll(dbPath()).value();
  bytes[GetParam().offset] = GetParam().value;
  ASSERT_TRUE(files::writeAtomic(dbPath(), bytes));
  QFile::remove(dbPath() + "-wal");
  QFile::remove(dbPath() + "-shm");
  StoreOpen o = runTask(Store::open(dataDir(), kShop));
  EXPECT_FALSE(o);
  EXPECT_EQ(o.error, QString::fromLatin1(GetParam().reason));
  EXPECT_EQ(files::readAll(dbPath()).value(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Store, StoreRefusedHeader,
                         ::testing::Values(HeaderCase{"newer_write_version", 18, 3, "newer_version"},
                                           HeaderCase{"newer_read_version", 19, 3, "newer_version"},
                                           HeaderCase{"no_format_version", 18, 0, "corrupt"},
                                           HeaderCase{"not_a_shop_file", 0, 'X', "corrupt"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
