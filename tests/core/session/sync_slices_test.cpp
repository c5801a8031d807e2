// A long sync pass beside a cashier who keeps selling: the pass lets the
// event loop run between slices of its work, and stops cleanly when the store
// goes away between two slices.

#include "tests/core/session/session_fixture.h"

#include <QTimer>
#include <string>

namespace {

constexpr int kPage = 6000;

std::string uuidOf(int i) { return "c-" + std::to_string(i); }

// One pulled page of many clients.
std::string bigPage() {
  Json pull = Json::array();
  for (int i = 0; i < kPage; ++i)
    pull.push_back(Json{{"uuid", uuidOf(i)}, {"name", "Клиент " + std::to_string(i)},
                        {"updatedAt", "2025-03-08T11:00:00.000Z"}});
  Json body{{"ok", true}, {"server_time", "2025-03-08T12:00:00.000Z"}, {"pull", {{"clients", pull}}}};
  return dumpJson(body);
}

class SyncSlices : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    signIn();
    server.answerPath("/sapi/sync", {ScriptServer::json(200, bigPage())});
  }
  // Whether the store holds part of the page, but not all of it.
  bool halfMerged() {
    auto s = App::I().store();
    if (!s || s->isClosed()) return false;
    return s->get("clients", QString::fromStdString(uuidOf(0))) &&
           !s->get("clients", QString::fromStdString(uuidOf(kPage - 1)));
  }
};

TEST_F(SyncSlices, the_event_loop_runs_while_a_big_page_merges) {
  int midMerge = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { midMerge += halfMerged(); });
  tick.start(0);
  ASSERT_TRUE(runTask(Sync::run(true)));
  tick.stop();
  EXPECT_GT(midMerge, 0);
  EXPECT_TRUE(store().get("clients", QString::fromStdString(uuidOf(kPage - 1))));
  EXPECT_EQ(store().all("clients").size(), size_t(kPage));
}

TEST_F(SyncSlices, a_store_closed_between_slices_ends_the_pass_untouched) {
  std::shared_ptr<Store> closed;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (closed || !halfMerged()) return;
    closed = App::I().store();
    auto shut = closed->close();
  });
  tick.start(0);
  const std::optional<QString> sinceBefore = store().since();
  EXPECT_FALSE(runTask(Sync::run(true)));
  tick.stop();
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->isClosed());
  EXPECT_EQ(closed->since(), sinceBefore);  // the pull position did not move on
  EXPECT_FALSE(Sync::running());
}

}  // namespace
