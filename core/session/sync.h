#pragma once
// Sync brings the shop's account on the server and the local store together:
// it pushes dirty records and queued stock operations to "/sync" in bounded
// chunks, merges what the server returns, pages through large pulls, keeps
// the pull position and revision, and backs off after failures. One pass
// runs at a time; later callers share it.

#include "core/session/api.h"
#include "core/base/async.h"
#include "core/base/json.h"

#include <QDateTime>
#include <optional>
#include <qcoro/qcorotask.h>

class Store;

class Sync {
 public:
  static constexpr async::ms kSoon{700};
  static constexpr size_t kRecordChunk = 300;
  static constexpr size_t kOpChunk = 500;
  static constexpr size_t kFoldAbove = 50;
  static constexpr int kMaxPages = 2000;
  static constexpr async::ms kRecordWait{60000};
  static constexpr async::ms kOpWait{90000};
  static constexpr qint64 kClockNoiseMs = 5000;
  static constexpr const char* kPushOnlySince = "2999-01-01T00:00:00Z";

  // Runs a pass or joins the running one; true when a pass completed.
  static QCoro::Task<bool> run(bool force = false);
  // A pass 700 ms after the last call.
  static void soon();
  // One pass; a forced one also reads a file whose check waits out a failure.
  static QCoro::Task<bool> _once(bool force = false);
  static void _result(bool ok);
  // Merges one pulled page in one batch; false when the batch failed (then
  // nothing of the page was kept).
  static bool _apply(Store& store, const Json& pull);
  // The record as the server gets it: keys beginning with "_" stay local.
  static Json _wire(const Json& record);

  // Unsent work that this session's passes will send: queued stock
  // operations and dirty records of the collections it sends.
  static int64_t pendingCount();
  // Whether this session sends changes of the collection (staff leave the
  // owner's own collections to the owner).
  static bool _sends(const QString& collection);

  static qint64 failures();
  static std::optional<QDateTime> backoffUntil();
  static bool running();
  static void resetForTests();
};
