// A pass reports what happened: a page that could not be merged is pulled
// again, and a staff till counts as unsent only what it will send itself.

#include "tests/core/session/session_fixture.h"

#include "core/base/util.h"
#include "core/store/sqlite_lib.h"

#include <QDir>
#include <QHostAddress>
#include <QTcpServer>

namespace {

// The answer of a pull that should move everything forward: two new clients, a server time and
// revision 5. If either client cannot be stored, neither the time nor the revision may be kept.
const char* kTwoClients =
    R"({"ok":true,"server_time":"2025-03-08T12:00:00.000Z","rev":5,"pull":{"clients":[)"
    R"({"uuid":"r1","name":"x","updatedAt":"2025-03-08T11:00:00.000Z"},)"
    R"({"uuid":"r2","name":"y","updatedAt":"2025-03-08T11:00:00.000Z"}]}})";

class SyncSoundness : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    signIn();
    // Sign-in may already have left requests in the server's log, so newSyncBodies() counts from
    // here.
    seenBefore = server.seen().size();
  }
  void TearDown() override {
    // This connection keeps a file in the fixture's data folder open, so it is closed before the
    // fixture's own teardown.
    peek_.reset();
    SessionTest::TearDown();
  }
  // Every later write of a client row fails, as a full disk would make it.
  void failClientWrites() {
    // A trigger lives in the database file, so it also stops inserts made through the store's own
    // connection. Only rows with c='clients' are refused; other collections are still written.
    ASSERT_TRUE(peek().exec("CREATE TRIGGER fail_clients BEFORE INSERT ON rec WHEN NEW.c='clients' "
                            "BEGIN SELECT RAISE(ABORT, 'planted'); END"));
  }
  void healClientWrites() { ASSERT_TRUE(peek().exec("DROP TRIGGER fail_clients")); }
  std::vector<Json> newSyncBodies() {
    std::vector<Json> out;
    auto all = server.seen();
    for (size_t i = seenBefore; i < all.size(); ++i)
      if (all[i].path == "/sapi/sync") out.push_back(bodyOf(all[i]));
    return out;
  }
  size_t seenBefore = 0;

 private:
  // Opens a second connection to the database of shop 7 on first use, and keeps it until TearDown.
  sql::Db& peek() {
    if (!peek_) {
      peek_ = std::make_unique<sql::Db>();
      EXPECT_TRUE(peek_->open(QDir(at("data")).filePath(Store::dbFileName(7))));
    }
    return *peek_;
  }
  std::unique_ptr<sql::Db> peek_;
};

TEST_F(SyncSoundness, a_page_that_cannot_be_merged_fails_the_pass_and_is_pulled_again) {
  const std::optional<QString> sinceBefore = store().since();
  const int64_t revBefore = store().rev();
  failClientWrites();
  server.answerPath("/sapi/sync", {ScriptServer::json(200, kTwoClients)});
  EXPECT_FALSE(runTask(Sync::run(true)));
  EXPECT_EQ(App::I().syncState(), QStringLiteral("error"));
  EXPECT_EQ(store().since(), sinceBefore);
  EXPECT_EQ(store().rev(), revBefore);
  // The server answered 200 both times, so this failure comes from the merge alone.
  EXPECT_EQ(Sync::failures(), 1);
  EXPECT_FALSE(store().get("clients", "r1"));

  healClientWrites();
  server.answerPath("/sapi/sync", {ScriptServer::json(200, kTwoClients)});
  EXPECT_TRUE(runTask(Sync::run(true)));
  const auto bodies = newSyncBodies();
  // One request from the failed pass and one from the repeated pass. The assertion must stop the
  // test here, because both bodies are indexed next.
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[1]["since"], bodies[0]["since"]);  // the same records asked for again
  EXPECT_TRUE(store().get("clients", "r1"));
  EXPECT_TRUE(store().get("clients", "r2"));
  EXPECT_EQ(store().since(), QStringLiteral("2025-03-08T12:00:00.000Z"));
  EXPECT_EQ(store().rev(), 5);
  EXPECT_EQ(App::I().syncState(), QStringLiteral("idle"));
}

TEST_F(SyncSoundness, a_later_page_that_cannot_be_merged_fails_the_pass) {
  failClientWrites();
  // The first page holds no clients and gets past the trigger, but it brings revision 5 and asks
  // for a second page. The client on that second page is refused, and revision 5 must then not be
  // kept.
  server.answerPath(
      "/sapi/sync",
      {ScriptServer::json(200, R"({"ok":true,"server_time":"2025-03-08T12:00:00.000Z","rev":5,"has_more":true,)"
                               R"("next":{"p":1}})"),
       ScriptServer::json(200, R"({"ok":true,"pull":{"clients":[{"uuid":"r1","name":"x"}]}})")});
  EXPECT_FALSE(runTask(Sync::run(true)));
  EXPECT_EQ(App::I().syncState(), QStringLiteral("error"));
  EXPECT_NE(store().rev(), 5);
}

TEST_F(SyncSoundness, operations_of_a_request_that_never_left_fold_again) {
  for (int i = 0; i < 3; ++i) store().stockOp("receive", "p1", std::nullopt, 1.0, std::nullopt);
  // Nothing listens on the server's port any more: the connection is refused.
  const QString base = Api::base();
  // Listening for a moment yields a free port. The port is read before close(), since a closed
  // server no longer reports one.
  QTcpServer gone;
  ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
  Api::setBase(QStringLiteral("http://127.0.0.1:%1/sapi").arg(gone.serverPort()));
  gone.close();
  EXPECT_FALSE(runTask(Sync::run(true)));
  // Restored before the assertions: a failed ASSERT leaves the test at once, and the dead address
  // would stay set for later tests.
  Api::setBase(base);
  ASSERT_EQ(store().ops().size(), 3u);
  // Folding joins the three only if the failed pass did not leave them marked as sent: 1 + 1 + 1
  // becomes one operation with delta 3.
  ASSERT_TRUE(store().foldStockOps());
  ASSERT_EQ(store().ops().size(), 1u);
  EXPECT_DOUBLE_EQ(util::toD(member(store().ops()[0], "delta")), 3.0);
}

TEST_F(SyncSoundness, a_staff_till_counts_only_the_work_it_will_send) {
  store().put("expenses", J(R"({"amount":5})"));  // the owner's, left unsent
  server.answerPath("/sapi/bootstrap", {ScriptServer::json(200, R"({"role":"staff","shop":{"id":7,"timezone":"UTC"}})")});
  ASSERT_TRUE(runTask(App::I().bootstrap()));
  waitIdle();
  EXPECT_EQ(store().dirty("expenses").size(), 1);  // still the owner's to send
  EXPECT_EQ(Sync::pendingCount(), 0);

  // The revision poll sees nothing to do: same revision, nothing of its own.
  server.answerPath("/sapi/sync", {ScriptServer::json(200, R"({"ok":true,"server_time":"2025-03-08T12:00:00.000Z","rev":3})")});
  // This pass stores revision 3, the same number the poll is told below, so the poll has no reason
  // to pull.
  ASSERT_TRUE(runTask(Sync::run(true)));
  server.answerPath("/sapi/rev", {ScriptServer::json(200, R"({"rev":3,"every":3})")});
  const size_t before = newSyncBodies().size();
  Realtime::start();
  time().advance(async::ms(5000));
  QElapsedTimer t;
  // The fake clock has made the poll due, but its answer crosses a real socket. Events are
  // therefore drained for 300 ms of real time, so that an unwanted sync request would have time to
  // show.
  t.start();
  while (t.elapsed() < 300) drainEvents();
  waitIdle();
  Realtime::stop();
  EXPECT_EQ(newSyncBodies().size(), before);

  // Staff do send clients, so the count rises from 0 to 1, while the unsent expense still does not
  // count.
  store().put("clients", J(R"({"name":"a"})"));
  EXPECT_EQ(Sync::pendingCount(), 1);
}

}  // namespace
