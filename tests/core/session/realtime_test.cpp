/*
 * Checks the polling chain that asks the server for its revision and acts on the reply. A reply
 * sets the time of the next poll and may set off a sync, a bootstrap or a sign-out. Tests script
 * the replies, start the polling, move virtual time up to a deadline and then over it, and count
 * the requests the server has seen.
 */
#include "tests/core/session/session_fixture.h"

namespace {

class RealtimeTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    signIn();
    // This first sync leaves the till at revision 3, so a later poll that answers 3 has nothing
    // new to report.
    server.answerPath("/sapi/sync", {ScriptServer::json(200, R"({"ok":true,"server_time":"2025-03-08T12:00:00.000Z","rev":3})")});
    ASSERT_TRUE(runTask(Sync::run(true)));
    server.answerPath("/sapi/bootstrap", {ScriptServer::json(200, R"({"role":"owner","shop":{"id":7,"timezone":"UTC"}})")});
  }
  void rev(const std::string& body) { server.answerPath("/sapi/rev", {ScriptServer::json(200, body)}); }
  // Counts from the start of the test, including what SetUp caused, so tests take a count
  // beforehand and compare with that.
  int count(const char* path) {
    int n = 0;
    for (auto& s : server.seen()) n += s.path == path;
    return n;
  }
  // Moves virtual time and lets the poll's requests finish in real time.
  void after(int ms) {
    time().advance(async::ms(ms));
    // Each call spends at least 300 ms of real time, even if no request is due, so that a poll
    // that should not have happened would be seen too.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) drainEvents();
    waitIdle();
  }
};

TEST_F(RealtimeTest, first_poll_after_five_seconds_with_the_shop_id) {
  rev(R"({"rev":3,"cfg":1,"every":10})");
  Realtime::start();
  after(4999);
  EXPECT_EQ(count("/sapi/rev"), 0);
  after(1);
  ASSERT_EQ(count("/sapi/rev"), 1);
  for (auto& s : server.seen()) {
    if (s.path == "/sapi/rev") {
      EXPECT_EQ(s.params.find("shop")->second, "7");
    }
  }
}

struct EveryCase {
  const char* name;
  const char* reply;
  int delayS;
};

class RealtimeEvery : public RealtimeTest, public ::testing::WithParamInterface<EveryCase> {};

TEST_P(RealtimeEvery, next_poll_follows_the_server_within_bounds) {
  rev(GetParam().reply);
  Realtime::start();
  after(5000);
  ASSERT_EQ(count("/sapi/rev"), 1);
  // The reply was handled without virtual time moving on, so the delay runs from here. For 3
  // seconds the steps are 2999 ms, still one poll, and then 1 ms more for the second.
  after(GetParam().delayS * 1000 - 1);
  EXPECT_EQ(count("/sapi/rev"), 1);
  after(1);
  EXPECT_EQ(count("/sapi/rev"), 2);
}

// A delay named by the server is kept between 3 and 60 seconds, so 1 becomes 3 and 600 becomes 60.
// With rt false the 5 is ignored in favour of 30, and a failed reply waits 15.
INSTANTIATE_TEST_SUITE_P(Realtime, RealtimeEvery,
                         ::testing::Values(EveryCase{"raised_to_3", R"({"rev":3,"every":1})", 3},
                                           EveryCase{"lowered_to_60", R"({"rev":3,"every":600})", 60},
                                           EveryCase{"missing_is_3", R"({"rev":3})", 3},
                                           EveryCase{"rt_off_is_30", R"({"rev":3,"every":5,"rt":false})", 30},
                                           EveryCase{"failure_is_15", R"({"ok":false})", 15}),
                         [](const auto& info) { return info.param.name; });

TEST_F(RealtimeTest, configuration_change_runs_a_bootstrap_the_first_poll_only_records) {
  rev(R"({"rev":3,"cfg":4,"every":3})");
  Realtime::start();
  const int boots = count("/sapi/bootstrap");
  after(5000);
  // The first poll has no earlier cfg to compare with, so 4 is only remembered. The change to 5
  // then causes one bootstrap, and seeing 5 again causes none.
  EXPECT_EQ(count("/sapi/bootstrap"), boots);
  rev(R"({"rev":3,"cfg":5,"every":3})");
  after(3000);
  EXPECT_EQ(count("/sapi/bootstrap"), boots + 1);
  after(3000);
  EXPECT_EQ(count("/sapi/bootstrap"), boots + 1);
}

TEST_F(RealtimeTest, new_revision_or_pending_work_runs_a_sync) {
  rev(R"({"rev":3,"every":3})");
  Realtime::start();
  const int syncs = count("/sapi/sync");
  after(5000);
  EXPECT_EQ(count("/sapi/sync"), syncs);  // same revision, nothing pending
  rev(R"({"rev":4,"every":3})");
  // Revision 4 differs from the 3 the till holds, which is enough to start a sync with nothing
  // pending.
  after(3000);
  EXPECT_EQ(count("/sapi/sync"), syncs + 1);
}

TEST_F(RealtimeTest, unauthorized_signs_out_and_stops_polling) {
  server.answerPath("/sapi/rev", {ScriptServer::json(401, R"({"code":"account_gone"})")});
  Realtime::start();
  after(5000);
  EXPECT_FALSE(App::I().token());
  EXPECT_FALSE(Realtime::active());
}

TEST_F(RealtimeTest, stop_and_start_leave_one_chain) {
  rev(R"({"rev":3,"every":3})");
  ScriptServer::Answer slow = ScriptServer::json(200, R"({"rev":3,"every":3})");
  // The delay keeps the first poll unanswered while polling is stopped and started again, so its
  // reply arrives when a new chain is already running.
  slow.headDelay = std::chrono::milliseconds(200);
  server.answerPath("/sapi/rev", {slow, ScriptServer::json(200, R"({"rev":3,"every":3})")});
  Realtime::start();
  time().advance(async::ms(5000));  // the first poll is now waiting for its answer
  Realtime::stop();
  Realtime::start();
  after(5000);
  // Had the old reply planned a poll of its own, two chains would now be running and the next 3
  // seconds would add two requests where one is expected.
  const int polls = count("/sapi/rev");
  after(3000);
  EXPECT_EQ(count("/sapi/rev"), polls + 1);
}

}  // namespace
