#pragma once
// Virtual time for tests: while installed, the device clock and every timer
// of async:: follow it; advance() moves it forward and fires what is due.

#include "core/base/async.h"

#include <QDateTime>
#include <map>

class FakeTime final : public async::Scheduler {
 public:
  explicit FakeTime(QDateTime start = QDateTime(QDate(2025, 3, 8), QTime(12, 0), Qt::UTC));
  ~FakeTime() override;

  QDateTime nowUtc() override { return now_; }
  void singleShot(async::ms delay, std::function<void()> fn) override;

  // Moves time forward, firing due timers in order; queued event-loop work
  // runs after each one (coroutines resumed by a timer get to go on).
  void advance(async::ms by);
  void setNow(const QDateTime& t) { now_ = t; }
  // The loop is held up for `by`: time moves on and nothing fires meanwhile.
  void holdUp(async::ms by) { now_ = now_.addMSecs(by.count()); }
  // What came due while the loop was held up fires now, late.
  void fireLate();
  size_t pending() const { return shots_.size(); }

 private:
  QDateTime now_;
  quint64 seq_ = 0;
  std::multimap<std::pair<qint64, quint64>, std::function<void()>> shots_;
};

// Runs queued event-loop work (posted calls, deferred deletes).
void drainEvents();
