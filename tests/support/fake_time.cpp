/*
 * Holds timers in a map sorted by due time, then by order of arrival, and runs them when a test
 * moves the clock. Creating the object installs it as the scheduler and destroying it removes it.
 */
#include "tests/support/fake_time.h"

#include <QCoreApplication>

FakeTime::FakeTime(QDateTime start) : now_(std::move(start)) { async::setScheduler(this); }

FakeTime::~FakeTime() { async::setScheduler(nullptr); }

void FakeTime::singleShot(async::ms delay, std::function<void()> fn) {
  const qint64 due = now_.toMSecsSinceEpoch() + std::max<qint64>(0, delay.count());
  shots_.emplace(std::make_pair(due, seq_++), std::move(fn));
}

void FakeTime::advance(async::ms by) {
  const qint64 end = now_.toMSecsSinceEpoch() + by.count();
  drainEvents();
  while (!shots_.empty() && shots_.begin()->first.first <= end) {
    // Taken out before it runs, so the callback may add timers; those due by end fire in this same
    // call.
    auto node = shots_.extract(shots_.begin());
    now_ = QDateTime::fromMSecsSinceEpoch(node.key().first, Qt::UTC);
    node.mapped()();
    drainEvents();
  }
  now_ = QDateTime::fromMSecsSinceEpoch(end, Qt::UTC);
}

void FakeTime::fireLate() {
  drainEvents();
  while (!shots_.empty() && shots_.begin()->first.first <= now_.toMSecsSinceEpoch()) {
    auto node = shots_.extract(shots_.begin());
    node.mapped()();
    drainEvents();
  }
}

void drainEvents() {
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
