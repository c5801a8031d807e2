/*
 * Covers the timer and coroutine helpers in two settings. The first three tests run whole tasks
 * through runTask with no FakeTime in place, so they wait out short delays. The rest create a
 * FakeTime before they start a timer, and then nothing fires until advance moves the clock up to
 * it.
 */
#include "core/base/async.h"

#include "tests/support/fake_time.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace {

QCoro::Task<int> answerAfter(async::ms delay, int value) {
  co_await async::sleep(delay);
  co_return value;
}

// The flag is written after the sleep, so it tells whether the coroutine itself reached its end.
// The bool must outlive the coroutine.
QCoro::Task<void> setAfter(async::ms delay, bool* flag) {
  co_await async::sleep(delay);
  *flag = true;
}

TEST(Async, with_timeout_gives_the_result_when_the_task_is_first) {
  auto r = runTask(async::withTimeout(answerAfter(async::ms(10), 7), async::ms(2000)));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 7);
}

TEST(Async, with_timeout_gives_none_when_the_limit_is_first_and_the_task_goes_on) {
  bool done = false;
  auto r = runTask(async::withTimeout(setAfter(async::ms(300), &done), async::ms(20)));
  EXPECT_FALSE(r);
  EXPECT_FALSE(done);
  // About 280 of the 300 ms are left when the limit expires. Waiting 400 more covers them and
  // keeps done alive until the coroutine has written to it.
  runTask(async::sleep(async::ms(400)));
  EXPECT_TRUE(done);  // the task was not cancelled, only no longer waited for
}

TEST(Async, with_timeout_of_an_already_finished_task) {
  auto r = runTask(async::withTimeout(answerAfter(async::ms(0), 3), async::ms(0)));
  // Either outcome is allowed at a zero limit, but it must not hang or crash.
  if (r) {
    EXPECT_EQ(*r, 3);
  }
}

TEST(Async, fake_time_drives_timers_and_the_clock) {
  FakeTime time;
  const QDateTime start = async::nowUtc();
  int fired = 0;
  async::singleShot(async::ms(100), nullptr, [&] { ++fired; });
  time.advance(async::ms(99));
  EXPECT_EQ(fired, 0);
  time.advance(async::ms(1));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(start.msecsTo(async::nowUtc()), 100);
}

TEST(Async, fake_time_resumes_a_sleeping_coroutine) {
  FakeTime time;
  bool done = false;
  // A QCoro task starts at the call, so the 8000 ms sleep is already pending before the first
  // advance.
  auto task = setAfter(async::ms(8000), &done);
  time.advance(async::ms(7999));
  EXPECT_FALSE(done);
  time.advance(async::ms(1));
  EXPECT_TRUE(done);
}

TEST(Async, timer_restart_replaces_the_pending_shot) {
  FakeTime time;
  async::Timer t;
  int fired = 0;
  t.start(async::ms(700), [&] { ++fired; });
  time.advance(async::ms(500));
  // Restarting at 500 moves the shot from 700 to 1200. The check at 1000 would see the old shot
  // had it survived, and 200 more reaches the new one.
  t.start(async::ms(700), [&] { ++fired; });
  time.advance(async::ms(500));
  EXPECT_EQ(fired, 0);
  EXPECT_TRUE(t.isActive());
  time.advance(async::ms(200));
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(t.isActive());
}

TEST(Async, stopped_or_destroyed_timer_never_fires) {
  FakeTime time;
  int fired = 0;
  {
    async::Timer gone;
    gone.start(async::ms(10), [&] { ++fired; });
  }
  async::Timer stopped;
  stopped.start(async::ms(10), [&] { ++fired; });
  stopped.stop();
  time.advance(async::ms(50));
  EXPECT_EQ(fired, 0);
}

TEST(Async, single_shot_is_dropped_when_its_context_is_gone) {
  FakeTime time;
  int fired = 0;
  auto* ctx = new QObject;
  async::singleShot(async::ms(10), ctx, [&] { ++fired; });
  delete ctx;
  time.advance(async::ms(50));
  EXPECT_EQ(fired, 0);
}

}  // namespace
