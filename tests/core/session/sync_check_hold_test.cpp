// A check of the shop file that cannot read it holds every exchange back:
// nothing is sent or merged, no held pass counts as an exchange, the check
// tries again less and less often, and once the file reads again the work
// that waited goes.

#include "tests/core/session/session_fixture.h"

#include "core/store/file_check.h"

#include <sqlite3.h>  // result codes

namespace {

class SyncCheckHold : public SessionTest {
 protected:
  void TearDown() override {
    FileCheck::_failReadsWith(0);
    SessionTest::TearDown();
  }
  int failures() {
    const auto failing = store().checkFailing();
    return failing ? failing->times : 0;
  }
};

TEST_F(SyncCheckHold, sends_nothing_and_sets_no_exchange_time_until_the_file_reads) {
  FileCheck::_failReadsWith(SQLITE_IOERR);
  // The first pass after sign-in meets the check's first failure.
  signIn();
  const Rec client = store().put(QStringLiteral("clients"), Json{{"name", "Алия"}});
  ASSERT_TRUE(client);
  App::I().changed();
  for (int i = 0; i < 6000; ++i) {
    time().advance(async::ms(100));
    waitIdle();
  }
  EXPECT_EQ(syncRequests().size(), 0u);
  EXPECT_FALSE(App::I().lastSyncAt()) << "a held pass is no exchange";
  EXPECT_EQ(App::I().syncState(), QStringLiteral("idle"));
  ASSERT_TRUE(store().checkFailing());
  EXPECT_EQ(store().checkFailing()->reason, QStringLiteral("disk"));
  // 1 s, 2 s, 4 s ... up to two minutes apart: eleven tries in ten minutes,
  // the passes asked for meanwhile leave the file alone.
  EXPECT_EQ(failures(), 11);
  // The user's own pass tries the file at once, and is held too.
  EXPECT_FALSE(runTask(Sync::run(true)));
  EXPECT_EQ(failures(), 12);
  EXPECT_EQ(syncRequests().size(), 0u);
  EXPECT_FALSE(App::I().lastSyncAt());
  EXPECT_EQ(App::I().syncState(), QStringLiteral("idle"));

  FileCheck::_failReadsWith(0);
  for (int i = 0; i < 3000 && syncRequests().empty(); ++i) {
    time().advance(async::ms(100));
    waitIdle();
  }
  EXPECT_TRUE(store().checked());
  EXPECT_FALSE(store().checkFailing());
  const auto sent = syncRequests();
  ASSERT_EQ(sent.size(), 1u) << "the work that waited goes once the file reads";
  EXPECT_EQ(textOf(member(member(member(bodyOf(sent[0]), "push"), "clients")[0], "uuid")),
            textOf(member(*client, "uuid")));
  ASSERT_TRUE(App::I().lastSyncAt());
  EXPECT_EQ(*App::I().lastSyncAt(), async::nowUtc().toLocalTime());
  EXPECT_TRUE(store().dirty(QStringLiteral("clients")).isEmpty());
}

}  // namespace
