#pragma once
// Time and waiting for the one event loop: the device clock, one-shot timers
// and the race of a task against a time limit. Both the clock and the timers
// go through one scheduler so tests can replace them with virtual time.

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

namespace async {

using ms = std::chrono::milliseconds;

class Scheduler {
 public:
  virtual ~Scheduler() = default;
  virtual QDateTime nowUtc() = 0;
  // Runs fn once after delay on the event loop.
  virtual void singleShot(ms delay, std::function<void()> fn) = 0;
};

// The scheduler in use; the real one unless a test installed another.
Scheduler& scheduler();
// Installs a scheduler (tests); nullptr restores the real clock and timers.
void setScheduler(Scheduler* s);

// The device clock in UTC, and in milliseconds since 1970.
QDateTime nowUtc();
qint64 nowMs();

// Runs fn once after delay; dropped when ctx is gone by then (ctx may be null).
void singleShot(ms delay, QObject* ctx, std::function<void()> fn);

// Runs fn on the next turn of the event loop (never inside the caller).
void post(std::function<void()> fn);

// A restartable one-shot timer: start() again replaces the pending shot.
// Restarting keeps one shot waiting in the scheduler, which re-arms itself
// for the rest of the time when the due time moved on: a store write restarts
// its save timer, and a shot per restart would leave thousands waiting to fire
// at once after a big batch.
class Timer {
 public:
  Timer() = default;
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void start(ms delay, std::function<void()> fn);
  void stop();
  bool isActive() const { return active_; }

 private:
  void arm(ms delay);

  std::shared_ptr<quint64> generation_ = std::make_shared<quint64>(0);
  bool active_ = false;
  bool shotWaiting_ = false;
  qint64 shotAtMs_ = 0;
  qint64 dueMs_ = 0;
  std::function<void()> fn_;
};

// Lets coroutines take turns: co_await m.lock(); ... m.unlock(). Waiters are
// resumed in arrival order from the event loop.
class Mutex {
 public:
  struct Awaiter {
    Mutex* m;
    bool await_ready() noexcept {
      if (m->locked_) return false;
      m->locked_ = true;
      return true;
    }
    void await_suspend(std::coroutine_handle<> h) { m->waiters_.push_back(h); }
    void await_resume() const noexcept {}
  };
  Awaiter lock() { return Awaiter{this}; }
  void unlock();
  bool isLocked() const { return locked_; }

 private:
  bool locked_ = false;
  std::deque<std::coroutine_handle<>> waiters_;
};

// Suspends the calling coroutine for delay.
QCoro::Task<void> sleep(ms delay);

// Long work on the one thread goes in slices of about this long, so that a
// cashier's keystrokes and scans are never held up by more than one slice.
inline constexpr ms kSlice{8};

// Lets the event loop run once (input, timers, sockets) before the caller goes
// on: co_await async::Yield{}. It goes through the event queue, not a timer,
// so it works the same under a test's virtual time.
struct Yield {
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> h) { post([h] { h.resume(); }); }
  void await_resume() const noexcept {}
};

// Measures one slice of long work: due() once the slice is used up; restart()
// after the caller yielded.
class Slice {
 public:
  explicit Slice(ms budget = kSlice) : budget_(budget.count()) { timer_.start(); }
  bool due() const { return timer_.elapsed() >= budget_; }
  void restart() { timer_.restart(); }

 private:
  QElapsedTimer timer_;
  qint64 budget_;
};

namespace detail {

template <typename T>
struct Race {
  std::optional<T> value;
  bool finished = false;
  std::coroutine_handle<> waiter;

  void finish() {
    if (finished) return;
    finished = true;
    if (waiter) {
      auto h = waiter;
      waiter = {};
      // Resume from the event loop, never from inside the finishing task.
      post([h] { h.resume(); });
    }
  }
};

// Holds a plain pointer: the awaiting frame keeps the race alive, and GCC 12
// may run the destructor of a co_await operand twice.
template <typename T>
struct RaceAwaiter {
  Race<T>* race;
  bool await_ready() const noexcept { return race->finished; }
  void await_suspend(std::coroutine_handle<> h) noexcept { race->waiter = h; }
  void await_resume() const noexcept {}
};

template <typename T>
QCoro::Task<void> watch(QCoro::Task<T> task, std::shared_ptr<Race<T>> race) {
  T v = co_await task;
  if (!race->finished) {
    race->value = std::move(v);
    race->finish();
  }
}

QCoro::Task<void> watchVoid(QCoro::Task<void> task, std::shared_ptr<Race<bool>> race);

}  // namespace detail

// Waits for task at most limit. The task keeps running after a time-out;
// only its result is dropped. nullopt means the limit came first.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, ms limit) {
  auto race = std::make_shared<detail::Race<T>>();
  auto watcher = detail::watch<T>(std::move(task), race);
  scheduler().singleShot(limit, [race] { race->finish(); });
  co_await detail::RaceAwaiter<T>{race.get()};
  co_return race->value;
}

// The same for a task without a result: true when it finished in time.
QCoro::Task<bool> withTimeout(QCoro::Task<void> task, ms limit);

// Waits until obj emits any of the given signals, at most limit. True when a
// signal came first; false on time-out or when obj is destroyed. The caller
// checks first whether what it waits for has already happened.
template <typename Obj, typename... Signals>
QCoro::Task<bool> waitSignal(Obj* obj, ms limit, Signals... sigs) {
  auto race = std::make_shared<detail::Race<bool>>();
  std::vector<QMetaObject::Connection> conns;
  (conns.push_back(QObject::connect(obj, sigs, obj, [race] {
     if (race->finished) return;
     race->value = true;
     race->finish();
   })),
   ...);
  conns.push_back(QObject::connect(obj, &QObject::destroyed, [race] { race->finish(); }));
  scheduler().singleShot(limit, [race] { race->finish(); });
  co_await detail::RaceAwaiter<bool>{race.get()};
  for (auto& c : conns) QObject::disconnect(c);
  co_return race->value.value_or(false);
}

}  // namespace async
