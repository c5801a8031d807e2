/*
 * Routes the clock and delayed calls through one replaceable scheduler, while post goes straight
 * to Qt's event queue. Timer, sleep and the time limits build on the scheduler; Mutex resumes its
 * waiters through post, so they never run inside unlock. The installed scheduler is a plain
 * pointer that is not owned here and must outlive its use.
 */
#include "core/base/async.h"

#include <QCoreApplication>

namespace async {
namespace {

class RealScheduler final : public Scheduler {
 public:
  QDateTime nowUtc() override { return QDateTime::currentDateTimeUtc(); }
  void singleShot(ms delay, std::function<void()> fn) override {
    QTimer::singleShot(delay, QCoreApplication::instance(), std::move(fn));
  }
};

RealScheduler& real() {
  static RealScheduler r;
  return r;
}

Scheduler* g_scheduler = nullptr;

struct SleepAwaiter {
  ms delay;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) { scheduler().singleShot(delay, [h] { h.resume(); }); }
  void await_resume() const noexcept {}
};

}  // namespace

Scheduler& scheduler() { return g_scheduler ? *g_scheduler : real(); }

void setScheduler(Scheduler* s) { g_scheduler = s; }

QDateTime nowUtc() { return scheduler().nowUtc(); }

qint64 nowMs() { return nowUtc().toMSecsSinceEpoch(); }

void singleShot(ms delay, QObject* ctx, std::function<void()> fn) {
  if (!ctx) {
    scheduler().singleShot(delay, std::move(fn));
    return;
  }
  QPointer<QObject> guard(ctx);
  scheduler().singleShot(delay, [guard, fn = std::move(fn)] {
    if (guard) fn();
  });
}

void post(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

Timer::~Timer() { stop(); }

void Timer::start(ms delay, std::function<void()> fn) {
  fn_ = std::move(fn);
  active_ = true;
  dueMs_ = nowMs() + std::max<qint64>(0, delay.count());
  // A shot already waiting that comes no later re-arms itself on arrival.
  if (shotWaiting_ && shotAtMs_ <= dueMs_) return;
  arm(delay);
}

void Timer::arm(ms delay) {
  // Each arm or stop raises the generation, which turns shots already handed to the scheduler into
  // no-ops, as they cannot be cancelled there.
  const quint64 mine = ++*generation_;
  shotWaiting_ = true;
  shotAtMs_ = nowMs() + std::max<qint64>(0, delay.count());
  // The weak pointer expires with the timer, so a late shot finds out before it touches this.
  std::weak_ptr<quint64> gen = generation_;
  scheduler().singleShot(delay, [this, gen, mine] {
    auto g = gen.lock();
    if (!g || *g != mine) return;  // stopped, re-armed or destroyed since
    shotWaiting_ = false;
    if (!active_) return;
    const qint64 left = dueMs_ - nowMs();
    if (left > 0) {
      arm(ms(left));
      return;
    }
    // Cleared before the call, so that a start() inside fn is not undone afterwards.
    active_ = false;
    // fn may restart or destroy this timer.
    std::function<void()> fn = fn_;
    fn();
  });
}

void Timer::stop() {
  ++*generation_;
  active_ = false;
  shotWaiting_ = false;
}

void Mutex::unlock() {
  if (waiters_.empty()) {
    locked_ = false;
    return;
  }
  // The lock passes straight to the next waiter.
  auto next = waiters_.front();
  waiters_.pop_front();
  // locked_ stays true during the handover, so a lock() made before the waiter resumes has to
  // queue.
  post([next] { next.resume(); });
}

QCoro::Task<void> sleep(ms delay) { co_await SleepAwaiter{delay}; }

namespace detail {
QCoro::Task<void> watchVoid(QCoro::Task<void> task, std::shared_ptr<Race<bool>> race) {
  co_await task;
  if (!race->finished) {
    race->value = true;
    race->finish();
  }
}
}  // namespace detail

QCoro::Task<bool> withTimeout(QCoro::Task<void> task, ms limit) {
  auto race = std::make_shared<detail::Race<bool>>();
  auto watcher = detail::watchVoid(std::move(task), race);
  scheduler().singleShot(limit, [race] { race->finish(); });
  // If the task has already finished, this does not suspend.
  co_await detail::RaceAwaiter<bool>{race.get()};
  co_return race->value.value_or(false);
}

}  // namespace async
