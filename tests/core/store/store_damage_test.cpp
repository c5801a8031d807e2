// A damaged shop file is told apart from a missing record: nothing it still
// holds is cleaned away, and a file that must be refused is left untouched.

#include "tests/core/store/store_fixture.h"

#include "core/base/files.h"
#include "core/store/file_check.h"
#include "tests/support/damaged_shop.h"

#include <sqlite3.h>  // result codes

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

// Shop files with one damaged page: SQLite reads each without a word, and a
// list read through a damaged index shows fewer orders than the file holds,
// a lookup finds no record where one is, or an order reads as another.
class StoreDamagedIndex : public StoreDamage, public ::testing::WithParamInterface<damaged_shop::Case> {};

TEST_P(StoreDamagedIndex, is_found_by_the_check_after_opening_and_told) {
  runTask(store->close());
  store.reset();
  ASSERT_TRUE(damaged_shop::place(GetParam().file, dataDir(), Store::dbFileName(kShop)));
  StoreOpen o = runTask(Store::open(dataDir(), kShop));
  ASSERT_TRUE(o) << o.error.toStdString();
  store = o.store;
  // A page the opening itself could not read was found already.
  const bool atOpening = store->damaged();
  bool told = false;
  store->setOnDamage([&told] { told = true; });
  for (int i = 0; i < 1000 && !store->checked(); ++i) time().advance(async::ms(10));
  drainEvents();
  EXPECT_TRUE(store->checked());
  EXPECT_TRUE(store->damaged());
  EXPECT_TRUE(told || atOpening);
}

INSTANTIATE_TEST_SUITE_P(Store, StoreDamagedIndex, ::testing::ValuesIn(damaged_shop::kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The check reads the file as it stood when it began: what the till writes
// between its slices, to the records and every index of them, is no damage.
TEST_F(StoreDamage, writes_between_the_slices_of_the_check_are_no_damage) {
  constexpr int kOrders = 3 * int(Store::kCheckRows);
  auto order = [](int i) {
    Json o{{"uuid", "o" + std::to_string(i)},
           {"createdAt", "2025-02-0" + std::to_string(1 + i % 9) + "T10:00:00.000Z"},
           {"code", i},
           {"status", i % 7 == 0 ? "canceled" : "done"},
           {"paid", i % 4 != 0},
           {"total", 10 + i % 30}};
    if (i % 3 == 0) o["clientId"] = "k" + std::to_string(i % 40);
    if (i % 5 == 0) o["paidAt"] = "2025-03-01T09:00:00.000Z";
    return o;
  };
  ASSERT_TRUE(store->batch([&] {
    for (int i = 0; i < kOrders; ++i) {
      if (!store->put("orders", order(i))) return false;
      if (i % 4 == 0 && !store->put("orderNotes", Json{{"orderId", "o" + std::to_string(i)}, {"text", "n"}}))
        return false;
    }
    return true;
  }));
  reopen();
  int slices = 0;
  for (int i = 0; !store->checked(); ++i) {
    // Between slices: orders changed in every indexed column, one removed,
    // a new note, a pulled order (written clean), a client.
    Json changed = order(i);
    changed["clientId"] = "k-new";
    changed["paidAt"] = "2025-03-02T09:00:00.000Z";
    changed["createdAt"] = "2025-01-15T10:00:00.000Z";
    ASSERT_TRUE(store->put("orders", changed));
    ASSERT_TRUE(store->remove("orders", QString::fromStdString("o" + std::to_string(kOrders - 1 - i))));
    ASSERT_TRUE(store->put("orderNotes", Json{{"orderId", "o1"}, {"text", "later"}}));
    ASSERT_TRUE(store->applyRemote("orders", order(kOrders + i)));
    ASSERT_TRUE(store->put("clients", Json{{"name", "c"}}));
    ASSERT_TRUE(store->checkNow());
    ASSERT_LT(++slices, 1000);
  }
  EXPECT_GT(slices, 5);
  EXPECT_FALSE(store->damaged());
  EXPECT_EQ(store->unreadable(), 0);
}

// A slice that meets a failure that is not damage (a busy file, a table it
// cannot read for the moment) is tried again later: the check ends only
// once it has read every row or found damage.
TEST_F(StoreDamage, the_check_goes_on_after_a_failure_that_is_no_damage) {
  Rec r;
  ASSERT_TRUE(store->batch([&] {
    for (int i = 0; i < 50; ++i) r = store->put("orders", Json{{"total", i}});
    return true;
  }));
  breakText(textOf(member(*r, "uuid")));
  ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE rec RENAME TO rec_away")));
  time().advance(async::ms(10));
  EXPECT_FALSE(store->checked());
  ASSERT_TRUE(execPeek(QStringLiteral("ALTER TABLE rec_away RENAME TO rec")));
  for (int i = 0; i < 10 && !store->checked(); ++i) time().advance(Store::kCheckRetryFirst);
  EXPECT_TRUE(store->checked());
  EXPECT_TRUE(store->damaged());
  EXPECT_EQ(store->unreadable(), 1);
}

// Failures of the check that are no damage and do not go away by themselves:
// as the library reports them, and one for real, a file moved away under the
// till, which its second connection then cannot open.
struct FailureCase {
  const char* name;
  int code;  // 0: the file is moved away
  const char* reason;
};

class StoreCheckFailure : public StoreDamage, public ::testing::WithParamInterface<FailureCase> {
 protected:
  void TearDown() override {
    heal();
    StoreDamage::TearDown();
  }
  void fail() {
    if (GetParam().code != 0) {
      FileCheck::_failReadsWith(GetParam().code);
    } else {
      ASSERT_TRUE(QFile::rename(dbPath(), dbPath() + ".away"));
    }
  }
  void heal() {
    FileCheck::_failReadsWith(0);
    if (QFile::exists(dbPath() + ".away")) QFile::rename(dbPath() + ".away", dbPath());
  }
};

TEST_P(StoreCheckFailure, backs_off_is_told_and_ends_once_the_file_reads_again) {
  ASSERT_TRUE(store->batch([&] {
    for (int i = 0; i < 50; ++i)
      if (!store->put("orders", Json{{"total", i}})) return false;
    return true;
  }));
  reopen();
  int told = 0;
  store->setOnCheck([&told] { ++told; });
  fail();
  // The virtual time of each failure the store reports, over ten minutes.
  const QDateTime start = async::nowUtc();
  std::vector<int64_t> failedAt;
  int seen = 0;
  for (int i = 0; i < 6000; ++i) {
    time().advance(async::ms(100));
    const auto failing = store->checkFailing();
    if (failing && failing->times > seen) {
      seen = failing->times;
      failedAt.push_back(start.msecsTo(async::nowUtc()));
    }
  }
  drainEvents();
  EXPECT_FALSE(store->checked());
  ASSERT_TRUE(store->checkFailing());
  EXPECT_EQ(store->checkFailing()->reason, QString::fromLatin1(GetParam().reason));
  EXPECT_EQ(told, 1) << "told once, when it kept failing";
  // The first try fails at once, the second 1 s later, the third, told,
  // 2 s after that; then each wait is twice the one before, up to two
  // minutes: eleven tries in ten minutes.
  const std::vector<int64_t> expected{3000, 7000, 15000, 31000, 63000, 127000, 247000, 367000, 487000};
  EXPECT_EQ(failedAt, expected);

  heal();
  for (int i = 0; i < 1300 && !store->checked(); ++i) time().advance(async::ms(100));
  drainEvents();
  EXPECT_TRUE(store->checked());
  EXPECT_FALSE(store->damaged());
  EXPECT_FALSE(store->checkFailing());
  EXPECT_EQ(told, 2) << "and told again when it has read the file";
}

INSTANTIATE_TEST_SUITE_P(Store, StoreCheckFailure,
                         ::testing::Values(FailureCase{"a_busy_file", SQLITE_BUSY, "busy"},
                                           FailureCase{"a_read_error_from_the_disk", SQLITE_IOERR, "disk"},
                                           FailureCase{"no_memory", SQLITE_NOMEM, "memory"},
                                           FailureCase{"a_file_the_second_connection_cannot_open", 0, "cantopen"}),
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
