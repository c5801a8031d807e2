// A shop file with a damaged page: the till says so, sends nothing, merges
// nothing, and every record and stock operation waiting to be sent keeps
// waiting, whether the pass comes before the check after opening or after.

#include "tests/core/session/session_fixture.h"

#include "tests/support/damaged_shop.h"

#include <QDir>

namespace {

class SyncDamagedShop : public SessionTest, public ::testing::WithParamInterface<damaged_shop::Case> {
 protected:
  // A count over the table itself: the damaged index may hide rows.
  int64_t onDisk(const char* sqlText) {
    sql::Db db;
    EXPECT_TRUE(db.open(QDir(App::_dataDir()).filePath(Store::dbFileName(damaged_shop::kShop))));
    auto st = db.prepare(QString::fromLatin1(sqlText));
    EXPECT_TRUE(st && st->step()) << db.message().toStdString();
    return st ? st->i64(0) : -1;
  }
};

TEST_P(SyncDamagedShop, is_damage_that_sends_nothing_and_keeps_every_unsent_mark) {
  ASSERT_TRUE(damaged_shop::place(GetParam().file, App::_dataDir(), Store::dbFileName(damaged_shop::kShop)));
  // Sign-in opens the file and runs the first pass at once, before the
  // check after opening has had a turn of its own: the pass takes it.
  signIn(R"({"role":"owner","shop":{"id":7,"timezone":"UTC"}})");
  EXPECT_TRUE(store().checked());
  EXPECT_EQ(syncRequests().size(), 0u);
  // Another pass once the check has run on its own turns too.
  for (int i = 0; i < 1000 && !store().checked(); ++i) time().advance(async::ms(10));
  ASSERT_TRUE(store().checked());
  EXPECT_FALSE(runTask(Sync::run(true)));
  drainEvents();

  EXPECT_TRUE(store().damaged());
  EXPECT_EQ(syncRequests().size(), 0u) << "nothing is sent from a damaged file, nor merged into it";
  EXPECT_EQ(store().pendingCount(), damaged_shop::kDirtyRows + damaged_shop::kQueuedOps);
  EXPECT_EQ(onDisk("SELECT count(*) FROM rec NOT INDEXED WHERE dirty=1"), damaged_shop::kDirtyRows);
  EXPECT_EQ(onDisk("SELECT count(*) FROM ops NOT INDEXED"), damaged_shop::kQueuedOps);
}

INSTANTIATE_TEST_SUITE_P(Sync, SyncDamagedShop, ::testing::ValuesIn(damaged_shop::kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
