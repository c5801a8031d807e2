#pragma once
// Runs a coroutine to its end inside a test, spinning the event loop, and
// fails the test instead of hanging when it takes longer than the limit. The
// limit is real time even while FakeTime is installed.

#include "core/base/async.h"

#include "tests/support/fake_time.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

inline constexpr async::ms kTaskLimit{20000};

namespace test_detail {

template <typename T>
struct Outcome {
  std::optional<T> value;
  bool done = false;
  QEventLoop* loop = nullptr;
};

template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out) {
  out->value = co_await task;
  out->done = true;
  if (out->loop) out->loop->quit();
}

inline QCoro::Task<void> collectVoid(QCoro::Task<void> task, std::shared_ptr<Outcome<bool>> out) {
  co_await task;
  out->value = true;
  out->done = true;
  if (out->loop) out->loop->quit();
}

template <typename T>
void spin(const std::shared_ptr<Outcome<T>>& out, async::ms limit) {
  if (out->done) return;
  QEventLoop loop;
  out->loop = &loop;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  guard.start(limit);
  loop.exec();
  out->loop = nullptr;
}

}  // namespace test_detail

template <typename T>
T runTask(QCoro::Task<T> task, async::ms limit = kTaskLimit) {
  auto out = std::make_shared<test_detail::Outcome<T>>();
  auto running = test_detail::collect<T>(std::move(task), out);
  test_detail::spin(out, limit);
  if (!out->done) {
    ADD_FAILURE() << "task did not finish within " << limit.count() << " ms";
    return T{};
  }
  return std::move(*out->value);
}

// Spins the real event loop until done() holds, for at most limit (a safety
// net, real time even while FakeTime is installed); whether it holds.
inline bool spinUntil(const std::function<bool()>& done, async::ms limit = kTaskLimit) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limit.count()) drainEvents();
  return done();
}

inline void runTask(QCoro::Task<void> task, async::ms limit = kTaskLimit) {
  auto out = std::make_shared<test_detail::Outcome<bool>>();
  auto running = test_detail::collectVoid(std::move(task), out);
  test_detail::spin(out, limit);
  if (!out->done) ADD_FAILURE() << "task did not finish within " << limit.count() << " ms";
}
