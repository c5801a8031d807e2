// Long work on the one thread: a restarted timer leaves one shot waiting, not
// one per restart, and still fires exactly when it is due.

#include "core/base/async.h"

#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Virtual time that also counts the shots handed to it.
class CountingTime final : public async::Scheduler {
 public:
  // Installs itself for the whole process. Tests declare it before their timer, so the timer is
  // destroyed first and never outlives its scheduler.
  CountingTime() { async::setScheduler(this); }
  ~CountingTime() override { async::setScheduler(nullptr); }
  QDateTime nowUtc() override { return time_.nowUtc(); }
  void singleShot(async::ms delay, std::function<void()> fn) override {
    ++shots;
    time_.singleShot(delay, std::move(fn));
  }
  void advance(async::ms by) { time_.advance(by); }
  // Counts the shots ever requested; it does not go down when one fires.
  int shots = 0;

 private:
  FakeTime time_;
};

// The start times are absolute and must ascend, since the test advances by their differences;
// firesAt counts from the same zero.
struct RestartCase {
  const char* name;
  std::vector<std::pair<int, int>> starts;  // (at ms, delay ms)
  int firesAt;                              // ms
};

class TimerRestarts : public ::testing::TestWithParam<RestartCase> {};

TEST_P(TimerRestarts, fire_once_when_the_last_start_is_due) {
  CountingTime time;
  async::Timer t;
  std::vector<qint64> fired;
  const qint64 start = async::nowMs();
  int now = 0;
  for (const auto& [at, delay] : GetParam().starts) {
    time.advance(async::ms(at - now));
    now = at;
    t.start(async::ms(delay), [&] { fired.push_back(async::nowMs() - start); });
  }
  // Stops 1 ms short of the due time to catch a shot that comes too early.
  time.advance(async::ms(GetParam().firesAt - 1 - now));
  EXPECT_TRUE(fired.empty());
  // Goes far past the due time so that a shot left over from an earlier start would show up as a
  // second entry.
  time.advance(async::ms(10000));
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0], GetParam().firesAt);
}

// The last start decides: 300 + 400 = 700, 100 + 50 = 150, 200 + 200 = 400 and 390 + 400 = 790.
INSTANTIATE_TEST_SUITE_P(
    Async, TimerRestarts,
    ::testing::Values(RestartCase{"later_restart_moves_it_on", {{0, 400}, {300, 400}}, 700},
                      RestartCase{"sooner_restart_brings_it_forward", {{0, 400}, {100, 50}}, 150},
                      RestartCase{"restart_at_the_same_due_time", {{0, 400}, {200, 200}}, 400},
                      RestartCase{"many_restarts", {{0, 400}, {1, 400}, {2, 400}, {3, 400}, {390, 400}}, 790}),
    [](const auto& info) { return info.param.name; });

TEST(Async, thousands_of_restarts_leave_one_shot_waiting) {
  CountingTime time;
  async::Timer t;
  int fired = 0;
  for (int i = 0; i < 5000; ++i) t.start(async::ms(400), [&] { ++fired; });
  // No time passes between the starts, so the due time stays the same and the first shot serves
  // them all.
  EXPECT_EQ(time.shots, 1);
  time.advance(async::ms(400));
  EXPECT_EQ(fired, 1);
}

TEST(Async, a_timer_restarted_from_its_own_shot_fires_again) {
  CountingTime time;
  async::Timer t;
  int fired = 0;
  // Restarts the timer while its own callback is running, at 100 and 200 ms; the third call at 300
  // ms starts nothing, so the timer ends up inactive.
  std::function<void()> again = [&] {
    if (++fired < 3) t.start(async::ms(100), again);
  };
  t.start(async::ms(100), again);
  time.advance(async::ms(1000));
  EXPECT_EQ(fired, 3);
  EXPECT_FALSE(t.isActive());
}

TEST(Async, yield_lets_posted_work_run_first) {
  std::vector<int> order;
  auto task = [](std::vector<int>* out) -> QCoro::Task<void> {
    out->push_back(1);
    co_await async::Yield{};
    out->push_back(3);
  };
  // Queued before the task exists, yet 1 comes first, because a QCoro task runs at once up to its
  // first suspension. Without the yield the order would be 1, 3, 2.
  async::post([&order] { order.push_back(2); });
  runTask(task(&order));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
