#pragma once
// Realtime polls the server's cheap revision endpoint so changes made on other
// devices arrive without waiting for the till's own next change: a new data
// revision (or pending local work) runs a sync, a new configuration revision
// (or 15 minutes) runs a bootstrap. The server sets the rhythm.

#include "core/base/async.h"

#include <QDateTime>
#include <qcoro/qcorotask.h>

class Realtime {
 public:
  static constexpr async::ms kFirstPoll{5000};
  static constexpr async::ms kRevWait{15000};
  static constexpr int kEveryMin = 3;
  static constexpr int kEveryMax = 60;
  static constexpr int kNoRealtimeDelay = 30;
  static constexpr int kFailedDelay = 15;
  static constexpr qint64 kBootstrapEveryS = 15 * 60;

  static void start();
  static void stop();
  static void _tick(int seconds);
  static bool active();

  static qint64 lastCfg();
  static qint64 lastGcfg();
  static void resetForTests();

 private:
  static QCoro::Task<void> poll(quint64 generation);
};
