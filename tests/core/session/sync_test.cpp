/*
 * Runs whole sync passes against a scripted server and checks both sides of the exchange: the
 * request bodies the server saw, and what the store, the app state and the back-off hold
 * afterwards. SetUp signs in, scripts a plain success and notes how many requests were already
 * seen, so newSyncBodies() returns only those a test caused. A test then fills the store, scripts
 * its answers for the sync path, runs pass() and compares. Time comes from the fixture's clock,
 * which moves when a test advances it, while delayed answers and single-shot timers take real
 * milliseconds; tests that act in the middle of a request rely on that difference.
 */
#include "tests/core/session/session_fixture.h"

#include "core/base/iso_time.h"
#include "core/base/shop_clock.h"

#include <QTimer>

namespace {

// The smallest answer that completes a pass: no pull, no revision and no further page.
const char* kOk = R"({"ok":true,"server_time":"2025-03-08T12:00:00.000Z"})";

class SyncTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    signIn();
    // A single scripted answer serves as many requests as come, so a pass split into several
    // requests needs no more than this.
    server.answerPath("/sapi/sync", {ScriptServer::json(200, kOk)});
    clearSeen = server.seen().size();
  }
  void dirtyClients(int n) {
    // No uuid is given, so each put makes a new record, and n records are waiting to be sent.
    store().batch([&] {
      for (int i = 0; i < n; ++i) store().put("clients", Json{{"name", "c" + std::to_string(i)}});
      return true;
    });
  }
  void queueOps(int n) {
    // Different products, so folding leaves them apart.
    for (int i = 0; i < n; ++i)
      store().stockOp("receive", QString::fromStdString("p" + std::to_string(i)), std::nullopt, 1.0, std::nullopt);
  }
  std::vector<Json> newSyncBodies() {
    std::vector<Json> out;
    auto all = server.seen();
    for (size_t i = clearSeen; i < all.size(); ++i)
      if (all[i].path == "/sapi/sync") out.push_back(bodyOf(all[i]));
    return out;
  }
  // A key that is missing counts as 0, so a case can expect 0 without caring whether an empty
  // collection is sent or left out.
  static size_t sizeOf(const Json& push, const char* key) {
    const Json& v = member(push, key);
    return v.is_array() ? v.size() : 0;
  }
  // Forced by default, so that a back-off left by an earlier failure does not refuse the pass.
  bool pass(bool force = true) { return runTask(Sync::run(force)); }
  size_t clearSeen = 0;
};

// Work waiting in the store, and how it must be divided over the requests of one pass.
struct ChunkCase {
  const char* name;
  int records;
  int ops;
  std::vector<std::pair<size_t, size_t>> requests;  // (records, ops) per request
};

class SyncChunks : public SyncTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(SyncChunks, requests_stay_bounded) {
  dirtyClients(GetParam().records);
  queueOps(GetParam().ops);
  ASSERT_TRUE(pass());
  const auto bodies = newSyncBodies();
  ASSERT_EQ(bodies.size(), GetParam().requests.size());
  for (size_t i = 0; i < bodies.size(); ++i) {
    const bool last = i + 1 == bodies.size();
    EXPECT_EQ(sizeOf(bodies[i]["push"], "clients"), GetParam().requests[i].first) << i;
    EXPECT_EQ(sizeOf(bodies[i]["push"], "stockOps"), GetParam().requests[i].second) << i;
    // Every request but the last carries the push-only marker in place of a pull position, so only
    // the last one pulls. With 650 records the first two requests send 300 each with the marker,
    // and the third sends 50 with the real position.
    EXPECT_EQ(bodies[i]["since"] == Json(Sync::kPushOnlySince), !last) << i;
  }
  EXPECT_EQ(store().pendingCount(), 0);
}

// The cases sit on the limits of 300 records and 500 operations per request: 300 fit in one, 301
// need a second for the last record, and 1200 operations go as 500, 500 and 200. With nothing to
// send there is still one request, because the pull has to happen.
INSTANTIATE_TEST_SUITE_P(Sync, SyncChunks,
                         ::testing::Values(ChunkCase{"nothing", 0, 0, {{0, 0}}},
                                           ChunkCase{"exactly_300", 300, 0, {{300, 0}}},
                                           ChunkCase{"records_301", 301, 0, {{300, 0}, {1, 0}}},
                                           ChunkCase{"records_650", 650, 0, {{300, 0}, {300, 0}, {50, 0}}},
                                           ChunkCase{"50_ops", 0, 50, {{0, 50}}},
                                           ChunkCase{"1200_ops", 0, 1200, {{0, 500}, {0, 500}, {0, 200}}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SyncTest, fifty_one_operations_of_one_product_are_folded_first) {
  // One more than the 50 operations in the table above, and all of one product, so they can be
  // joined: 51 deltas of 1 leave as a single operation of 51.
  for (int i = 0; i < 51; ++i) store().stockOp("receive", "p1", std::nullopt, 1.0, std::nullopt);
  ASSERT_TRUE(pass());
  const auto bodies = newSyncBodies();
  ASSERT_EQ(bodies.size(), 1u);
  ASSERT_EQ(sizeOf(bodies[0]["push"], "stockOps"), 1u);
  EXPECT_DOUBLE_EQ(bodies[0]["push"]["stockOps"][0]["delta"].get<double>(), 51.0);
}

TEST_F(SyncTest, record_rewritten_during_its_request_stays_dirty) {
  Rec c = store().put("clients", J(R"({"name":"a"})"));
  const QString uuid = textOf((*c)["uuid"]);
  ScriptServer::Answer slow = ScriptServer::json(200, kOk);
  // The answer is held for 300 ms and the rewrite comes at 100 ms, so it lands after the record
  // was sent as "a" and before the server confirms it. The confirmation may clear only the version
  // that was sent; otherwise "b" would never leave the till.
  slow.headDelay = std::chrono::milliseconds(300);
  server.answerPath("/sapi/sync", {slow, ScriptServer::json(200, kOk)});
  time().advance(async::ms(5));  // the rewrite gets a later stamp
  QTimer::singleShot(100, [uuid] {
    App::I().store()->put("clients", Json{{"uuid", uuid.toStdString()}, {"name", "b"}});
  });
  ASSERT_TRUE(pass());
  EXPECT_TRUE(store().dirty("clients").contains(uuid));
}

TEST_F(SyncTest, staff_never_send_expenses_and_leave_them_dirty) {
  store().put("expenses", J(R"({"amount":5})"));
  store().put("clients", J(R"({"name":"a"})"));
  // The expense was written while the owner was signed in; this answer turns the same till into a
  // staff one.
  server.answerPath("/sapi/bootstrap", {ScriptServer::json(200, R"({"role":"staff","shop":{"id":7}})")});
  ASSERT_TRUE(runTask(App::I().bootstrap()));
  ASSERT_TRUE(pass());
  const auto bodies = newSyncBodies();
  ASSERT_EQ(bodies.size(), 1u);
  // The key itself must be absent; an empty list would not do.
  EXPECT_FALSE(bodies[0]["push"].contains("expenses"));
  EXPECT_EQ(sizeOf(bodies[0]["push"], "clients"), 1u);
  // An owner's unsent expense must not be lost by a staff pass.
  EXPECT_EQ(store().dirty("expenses").size(), 1);
}

// The second answer names the same next page, {"p":1}, as the first, and following it again would
// never end. The pass stops after two requests and still succeeds, with the records of both pages
// merged.
TEST_F(SyncTest, paging_follows_next_and_stops_on_a_repeat) {
  server.answerPath("/sapi/sync",
                    {ScriptServer::json(200, R"({"ok":true,"server_time":"2025-03-08T12:30:00.000Z","has_more":true,"next":{"p":1},"rev":4,"pull":{"clients":[{"uuid":"r1","name":"x","updatedAt":"2025-03-08T11:00:00.000Z"}]}})"),
                     ScriptServer::json(200, R"({"ok":true,"has_more":true,"next":{"p":1},"pull":{"clients":[{"uuid":"r2","name":"y","updatedAt":"2025-03-08T11:00:00.000Z"}]}})")});
  const auto since = store().since();
  ASSERT_TRUE(pass());
  const auto bodies = newSyncBodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(dumpJson(bodies[1]["page"]), R"({"p":1})");
  // The push went out with the first request, so a request for a further page sends none.
  EXPECT_EQ(dumpJson(bodies[1]["push"]), "{}");
  EXPECT_TRUE(store().get("clients", "r1"));
  EXPECT_TRUE(store().get("clients", "r2"));
  EXPECT_EQ(store().since(), since);  // not done: the range is pulled again
  EXPECT_EQ(store().rev(), 4);
}

TEST_F(SyncTest, completed_pull_keeps_since_and_rev) {
  server.answerPath("/sapi/sync", {ScriptServer::json(200, R"({"ok":true,"server_time":"2025-03-08T12:00:00.000Z","rev":9})")});
  ASSERT_TRUE(pass());
  EXPECT_EQ(store().since(), QStringLiteral("2025-03-08T12:00:00.000Z"));
  EXPECT_EQ(store().rev(), 9);
  // The second pass must start from the position the first one stored.
  ASSERT_TRUE(pass());
  EXPECT_EQ(newSyncBodies().back()["since"], "2025-03-08T12:00:00.000Z");
}

struct ClockCase {
  const char* name;
  qint64 aheadMs;
  qint64 expected;
};

class SyncClock : public SyncTest, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(SyncClock, server_time_sets_the_offset_beyond_five_seconds) {
  // Built from the test's own clock, so the difference the pass measures is exactly aheadMs.
  const QString t = iso::format(async::nowUtc().addMSecs(GetParam().aheadMs));
  server.answerPath("/sapi/sync", {ScriptServer::json(200, "{\"ok\":true,\"server_time\":\"" + t.toStdString() + "\"}")});
  ASSERT_TRUE(pass());
  EXPECT_EQ(store().clockOffsetMs(), GetParam().expected);
  // The offset is kept in the store and also applied to the running shop clock; both must agree.
  EXPECT_EQ(ShopClock::offsetMs(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sync, SyncClock,
                         ::testing::Values(ClockCase{"three_seconds_is_noise", 3000, 0},
                                           ClockCase{"seven_seconds_counts", 7000, 7000}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SyncTest, failures_back_off_15_30_60_120_and_success_resets) {
  server.answerPath("/sapi/sync", {ScriptServer::json(500, "")});
  // The wait doubles from 15 seconds and is capped: after 120 it stays at 120.
  const qint64 waits[] = {15, 30, 60, 120, 120};
  for (qint64 w : waits) {
    const QDateTime before = async::nowUtc();
    // A forced pass runs despite the back-off, so the next failure is reached without moving the
    // clock.
    EXPECT_FALSE(pass());
    ASSERT_TRUE(Sync::backoffUntil());
    EXPECT_EQ(before.secsTo(*Sync::backoffUntil()), w);
    EXPECT_EQ(App::I().syncState(), QStringLiteral("error"));
    // A refused run must not count as a failure. If it did, the second wait would be longer than
    // the 30 seconds expected next.
    EXPECT_FALSE(pass(false));  // unforced runs are refused meanwhile
  }
  server.answerPath("/sapi/sync", {ScriptServer::json(200, kOk)});
  EXPECT_TRUE(pass());
  EXPECT_EQ(Sync::failures(), 0);
  EXPECT_FALSE(Sync::backoffUntil());
  EXPECT_EQ(App::I().syncState(), QStringLiteral("idle"));
}

TEST_F(SyncTest, retry_answer_asks_again_after_700_ms_without_back_off) {
  server.answerPath("/sapi/sync", {ScriptServer::json(200, R"({"ok":false,"code":"retry"})"), ScriptServer::json(200, kOk)});
  EXPECT_FALSE(pass());
  EXPECT_EQ(Sync::failures(), 0);
  EXPECT_EQ(App::I().syncState(), QStringLiteral("idle"));
  // Counted before the clock moves, so the extra request can come only from the delayed repeat.
  const size_t before = newSyncBodies().size();
  time().advance(Sync::kSoon);
  waitIdle();
  EXPECT_EQ(newSyncBodies().size(), before + 1);
}

// A pass the server turned away exchanged nothing: the time of the last
// exchange stays that of the last completed pass.
struct TurnedAwayCase {
  const char* name;
  int status;
  const char* body;
};

class SyncTurnedAway : public SyncTest, public ::testing::WithParamInterface<TurnedAwayCase> {};

TEST_P(SyncTurnedAway, keeps_the_time_of_the_last_exchange) {
  ASSERT_TRUE(App::I().lastSyncAt());
  const QDateTime exchanged = *App::I().lastSyncAt();
  // Without this step a wrongly renewed time would equal the old one, and the comparison below
  // would pass anyway.
  time().advance(async::ms(5 * 60 * 1000));
  server.answerPath("/sapi/sync", {ScriptServer::json(GetParam().status, GetParam().body)});
  EXPECT_FALSE(pass());
  EXPECT_EQ(App::I().syncState(), QStringLiteral("idle"));
  ASSERT_TRUE(App::I().lastSyncAt());
  EXPECT_EQ(*App::I().lastSyncAt(), exchanged);
}

INSTANTIATE_TEST_SUITE_P(Sync, SyncTurnedAway,
                         ::testing::Values(TurnedAwayCase{"retry_later", 200, R"({"ok":false,"code":"retry"})"},
                                           TurnedAwayCase{"shop_changed_on_the_server", 409, R"({"code":"conflict"})"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SyncTest, unauthorized_answer_ends_the_session) {
  server.answerPath("/sapi/sync", {ScriptServer::json(401, R"({"code":"account_gone"})")});
  EXPECT_FALSE(pass());
  EXPECT_FALSE(App::I().token());
  EXPECT_FALSE(App::I().store());
}

TEST_F(SyncTest, shop_switch_during_a_pass_leaves_the_new_store_alone) {
  // The bootstrap at 50 ms switches to shop 8 while the request for the first shop is held for 300
  // ms. The late answer carries a server time, and it must not become the pull position of the new
  // store.
  dirtyClients(1);
  ScriptServer::Answer slow = ScriptServer::json(200, kOk);
  slow.headDelay = std::chrono::milliseconds(300);
  server.answerPath("/sapi/sync", {slow, ScriptServer::json(200, kOk)});
  server.answerPath("/sapi/bootstrap", {ScriptServer::json(200, R"({"shop":{"id":8}})")});
  QTimer::singleShot(50, [] { App::I().bootstrap(); });
  EXPECT_FALSE(pass());
  waitIdle();
  ASSERT_TRUE(App::I().store());
  EXPECT_EQ(App::I().store()->shopId(), 8);
  EXPECT_EQ(App::I().store()->since(), std::nullopt);
}

TEST_F(SyncTest, callers_during_a_pass_share_it_and_cause_one_more) {
  ScriptServer::Answer slow = ScriptServer::json(200, kOk);
  slow.headDelay = std::chrono::milliseconds(200);
  server.answerPath("/sapi/sync", {slow});
  // All three are started before any is awaited. The second and third join the running pass and
  // get its result, and together they cause one follow-up pass: two requests in all, not three.
  auto a = Sync::run(true);
  auto b = Sync::run(false);
  auto c = Sync::run(true);
  EXPECT_TRUE(runTask(std::move(a)));
  EXPECT_TRUE(runTask(std::move(b)));
  EXPECT_TRUE(runTask(std::move(c)));
  waitIdle();
  EXPECT_EQ(newSyncBodies().size(), 2u);
}

}  // namespace
