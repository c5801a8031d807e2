#include "core/session/sync.h"

#include "core/base/iso_time.h"
#include "core/store/records.h"
#include "core/session/session.h"
#include "core/base/shop_clock.h"
#include "core/store/store.h"

#include <QSet>
#include <coroutine>
#include <memory>
#include <vector>

namespace {

struct Pass {
  bool done = false;
  bool result = false;
  std::vector<std::coroutine_handle<>> waiters;
};

struct JoinAwaiter {
  Pass* pass;
  bool await_ready() const noexcept { return pass->done; }
  void await_suspend(std::coroutine_handle<> h) { pass->waiters.push_back(h); }
  void await_resume() const noexcept {}
};

struct State {
  std::shared_ptr<Pass> inFlight;
  bool rerun = false;
  async::Timer soonTimer;
  async::Timer retryTimer;
  qint64 failures = 0;
  std::optional<QDateTime> backoffUntil;
};

State& st() {
  static State s;
  return s;
}

// Call arguments are built before each co_await: GCC 12 cannot keep string
// literal temporaries of a co_await expression in the coroutine frame.
const QByteArray kPost("POST");
QString syncPath() { return QStringLiteral("/sync"); }

struct Entry {
  QString collection;
  QString uuid;
  QString updatedAt;
  Json wire;
};

Json pack(std::vector<Entry>::const_iterator begin, std::vector<Entry>::const_iterator end) {
  Json push = Json::object();
  for (auto it = begin; it != end; ++it) push[it->collection.toStdString()].push_back(it->wire);
  return push;
}

Json body(const Json& since, qint64 shopId, Json push) {
  return Json{{"since", since}, {"caps", Json::array({"stockOps", "money2"})}, {"shop", shopId}, {"push", std::move(push)}};
}

// Rows written in one transaction of a sliced step: a commit's cost grows with
// its rows and cannot itself be cut short, so a slice ends no later than the
// transaction that used it up.
constexpr size_t kRowsPerCommit = 100;

// Lets the event loop run once the slice is used up, so that a cashier who
// keeps selling during a long pass is not held up; false when the store went
// away (sign-out, shop switch) meanwhile.
QCoro::Task<bool> breathe(async::Slice& slice, uint64_t mine) {
  co_await async::Yield{};
  slice.restart();
  co_return App::I().holds(mine);
}

// Records confirmed by the server leave the dirty set, unless they changed
// while the request was on its way. A few transactions per slice; false when
// the store went away between slices.
QCoro::Task<bool> markSent(Store& store, std::vector<Entry>::const_iterator begin,
                           std::vector<Entry>::const_iterator end, async::Slice& slice) {
  auto it = begin;
  while (it != end) {
    size_t rows = 0;
    store.batch([&] {
      do {
        Rec now = store.rawGet(it->collection, it->uuid);
        if (now && textOf(member(*now, "updatedAt")) == it->updatedAt) store.markClean(it->collection, it->uuid);
        ++it;
      } while (it != end && ++rows < kRowsPerCommit);
      return true;
    });
    if (it != end && slice.due() && !co_await breathe(slice, store.serial())) co_return false;
  }
  co_return true;
}

enum class Merge { Done, Failed, Gone };

// Sync::_apply in slices: the records of a page go in small transactions, a
// few per slice. A failed transaction fails the page; what earlier slices merged is merged
// again by the next pass, which pulls from the same position.
QCoro::Task<Merge> merge(Store& store, const Json& pull, async::Slice& slice) {
  if (!pull.is_object()) co_return Merge::Done;
  std::vector<std::pair<QString, const Json*>> recs;
  for (const char* collection : records::kCollections) {
    const Json& list = member(pull, collection);
    if (!list.is_array()) continue;
    const QString name = QString::fromLatin1(collection);
    for (const auto& rec : list)
      if (rec.is_object()) recs.emplace_back(name, &rec);
  }
  size_t i = 0;
  while (i < recs.size()) {
    size_t rows = 0;
    const bool ok = store.batch([&] {
      do {
        store.applyRemote(recs[i].first, *recs[i].second, store.ops());
        ++i;
      } while (i < recs.size() && ++rows < kRowsPerCommit);
      return true;
    });
    if (!ok) co_return Merge::Failed;
    if (i < recs.size() && slice.due() && !co_await breathe(slice, store.serial())) co_return Merge::Gone;
  }
  co_return Merge::Done;
}

QSet<QString> uuidsOf(std::vector<Json>::const_iterator begin, std::vector<Json>::const_iterator end) {
  QSet<QString> out;
  for (auto it = begin; it != end; ++it) out.insert(textOf(member(*it, "uuid")));
  return out;
}

Json wireOps(std::vector<Json>::const_iterator begin, std::vector<Json>::const_iterator end) {
  Json list = Json::array();
  for (auto it = begin; it != end; ++it) list.push_back(Store::wireOp(*it));
  return list;
}

// What every reply of a pass goes through; false ends the pass.
QCoro::Task<bool> handle(const ApiResult& r) {
  App& app = App::I();
  if (r.unauthorized()) {
    co_await app.signOut(true);
    co_return false;
  }
  if (r.status == 409) {
    if (app.isStaff() && r.code() == QLatin1String("no_shop")) {
      co_await app.signOut(true);
    } else {
      co_await app.bootstrap();
      app.setSync(QStringLiteral("idle"));
    }
    co_return false;
  }
  if (r.code() == QLatin1String("retry")) {
    app.setSync(QStringLiteral("idle"));
    Sync::soon();
    co_return false;
  }
  if (!r.isOk()) {
    app.setSync(r.offline ? QStringLiteral("offline") : QStringLiteral("error"));
    Sync::_result(false);
    co_return false;
  }
  co_return true;
}

// The server's clock in a reply that accepted a push; none when the reply is
// no success or its time is not a time or lies further from the device's
// clock than any clock can be wrong. Such a reply accepted nothing: the pass
// fails and keeps every record dirty and every operation queued.
std::optional<QDateTime> serverTimeOf(const ApiResult& r) {
  if (!r.isOk()) return std::nullopt;
  const Json& text = member(r.body, "server_time");
  if (!text.is_string()) return std::nullopt;
  const auto t = iso::parse(textOf(text));
  if (!t || !t->hasTime) return std::nullopt;
  const QDateTime at = t->asUtc();
  if (!at.isValid() || std::llabs(async::nowUtc().msecsTo(at)) > ShopClock::kMaxOffsetMs) return std::nullopt;
  return at;
}

bool refuseAnswer() {
  App::I().setSync(QStringLiteral("error"));
  Sync::_result(false);
  return false;
}

// A page that could not be merged leaves the pull position and revision
// where they were, so that the next pass pulls the same records again.
bool mergeFailed(Store& store) {
  store.touch();
  return refuseAnswer();
}

bool isStaffLocal(const QString& collection) {
  return collection == QLatin1String(records::coll::kEmployees) || collection == QLatin1String(records::coll::kExpenses) ||
         collection == QLatin1String(records::coll::kZakat);
}

}  // namespace

Json Sync::_wire(const Json& record) { return records::wireForm(record); }

qint64 Sync::failures() { return st().failures; }
std::optional<QDateTime> Sync::backoffUntil() { return st().backoffUntil; }
bool Sync::running() { return st().inFlight != nullptr; }

void Sync::resetForTests() {
  State& s = st();
  s.inFlight.reset();
  s.rerun = false;
  s.soonTimer.stop();
  s.retryTimer.stop();
  s.failures = 0;
  s.backoffUntil.reset();
}

QCoro::Task<bool> Sync::run(bool force) {
  State& s = st();
  if (!force && s.backoffUntil && async::nowUtc() < *s.backoffUntil) co_return false;
  if (s.inFlight) {
    s.rerun = true;
    std::shared_ptr<Pass> pass = s.inFlight;
    co_await JoinAwaiter{pass.get()};
    co_return pass->result;
  }
  auto pass = std::make_shared<Pass>();
  s.inFlight = pass;
  const bool result = co_await _once(force);
  pass->done = true;
  pass->result = result;
  for (auto h : pass->waiters) async::post([h] { h.resume(); });
  pass->waiters.clear();
  if (s.inFlight == pass) s.inFlight.reset();
  if (s.rerun) {
    s.rerun = false;
    run(false);
  }
  co_return result;
}

void Sync::soon() {
  st().soonTimer.start(kSoon, [] { run(false); });
}

void Sync::_result(bool ok) {
  State& s = st();
  if (ok) {
    s.failures = 0;
    s.backoffUntil.reset();
    s.retryTimer.stop();
    return;
  }
  const qint64 n = s.failures;
  s.failures = n + 1;
  const qint64 waitS = std::min<qint64>(15LL << std::min<qint64>(n, 3), 120);
  s.backoffUntil = async::nowUtc().addSecs(waitS);
  s.retryTimer.start(async::ms(waitS * 1000), [] { run(true); });
}

bool Sync::_apply(Store& store, const Json& pull) {
  if (!pull.is_object()) return true;
  return store.batch([&] {
    for (const char* collection : records::kCollections) {
      const Json& list = member(pull, collection);
      if (!list.is_array()) continue;
      for (const auto& rec : list) {
        if (rec.is_object()) store.applyRemote(QString::fromLatin1(collection), rec, store.ops());
      }
    }
    return true;
  });
}

bool Sync::_sends(const QString& collection) { return !(App::I().isStaff() && isStaffLocal(collection)); }

int64_t Sync::pendingCount() {
  std::shared_ptr<Store> store = App::I().store();
  if (!store || store->isClosed()) return 0;
  int64_t n = int64_t(store->ops().size());
  for (const char* c : records::kCollections) {
    const QString collection = QString::fromLatin1(c);
    if (_sends(collection)) n += store->dirty(collection).size();
  }
  return n;
}

QCoro::Task<bool> Sync::_once(bool force) {
  App& app = App::I();
  std::shared_ptr<Store> store = app.store();
  if (!store || store->isClosed() || !app.token()) co_return false;
  const uint64_t mine = store->serial();
  // Every wait may end with the store closed by a sign-out or shop switch:
  // then the pass stops without touching it.
  auto alive = [&app, mine] { return app.holds(mine); };

  // Nothing leaves the file and nothing is merged into it before the check
  // after opening has read all of it: a damaged index reads without a word,
  // and a file the check cannot read may be damaged as well. While the check
  // waits out a failure only a forced pass (the user's, say) tries it now;
  // the others leave the file to the check's own back-off.
  if (!store->checked() && store->checkWaiting() && !force) co_return false;

  const QString before = app.syncState();
  if (before != QLatin1String("offline")) app.setSync(QStringLiteral("syncing"));
  const qint64 shopId = store->shopId();

  async::Slice slice;
  // The pass takes the check's slices itself rather than wait for their turns.
  while (!store->checked()) {
    if (!store->checkNow()) {
      // The file could not be read now: the check tries again on its own
      // back-off, and the session asks for a pass once it has read the
      // file. Nothing was exchanged: the state goes back to what it was.
      app.setSync(before);
      co_return false;
    }
    if (slice.due() && !co_await breathe(slice, mine)) co_return false;
  }

  std::vector<Entry> entries;
  for (const char* c : records::kCollections) {
    const QString collection = QString::fromLatin1(c);
    // Staff never send these; an owner's unsent changes in them stay dirty.
    if (!_sends(collection)) continue;
    const QSet<QString> dirty = store->dirty(collection);
    for (const QString& uuid : dirty) {
      if (slice.due() && !co_await breathe(slice, mine)) co_return false;
      // A mark leaves only with the answer that took its record. A marked
      // record that cannot be read or found stays marked: the store counts
      // it as damage.
      Rec rec = store->rawGet(collection, uuid);
      if (!rec) continue;
      entries.push_back({collection, uuid, textOf(member(*rec, "updatedAt")), _wire(*rec)});
    }
  }

  // Nothing is sent, marked sent or merged on top of a damaged shop file:
  // what it still holds stays as it is until someone looks at it.
  if (store->damaged()) co_return refuseAnswer();

  if (store->ops().size() > kFoldAbove) store->foldStockOps();
  const std::vector<Json> ops = store->ops();

  auto ri = entries.cbegin();
  while (size_t(entries.cend() - ri) > kRecordChunk) {
    if (slice.due() && !co_await breathe(slice, mine)) co_return false;
    const auto end = ri + kRecordChunk;
    Json req = body(kPushOnlySince, shopId, pack(ri, end));
    const ApiResult r = co_await Api::_send(kPost, syncPath(), kRecordWait, std::move(req));
    if (!alive()) co_return false;
    if (!co_await handle(r) || !alive()) co_return false;
    if (!serverTimeOf(r)) co_return refuseAnswer();
    if (!co_await markSent(*store, ri, end, slice)) co_return false;
    ri = end;
  }

  auto oi = ops.cbegin();
  while (size_t(ops.cend() - oi) > kOpChunk) {
    if (slice.due() && !co_await breathe(slice, mine)) co_return false;
    const auto end = oi + kOpChunk;
    const QSet<QString> sent = uuidsOf(oi, end);
    QSet<QString> marked;
    store->markOpsSent(sent, &marked);
    Json push = Json::object();
    push["stockOps"] = wireOps(oi, end);
    Json req = body(kPushOnlySince, shopId, std::move(push));
    const ApiResult r = co_await Api::_send(kPost, syncPath(), kOpWait, std::move(req));
    if (!alive()) co_return false;
    if (r.unsent) store->clearOpsSent(marked);
    if (!co_await handle(r) || !alive()) co_return false;
    if (!serverTimeOf(r)) co_return refuseAnswer();
    store->dropOps(sent);
    store->touch();
    oi = end;
  }

  if (slice.due() && !co_await breathe(slice, mine)) co_return false;
  const Json since = store->since() ? Json(store->since()->toStdString()) : Json();
  Json push = pack(ri, entries.cend());
  const QSet<QString> lastOps = uuidsOf(oi, ops.cend());
  QSet<QString> lastMarked;
  if (oi != ops.cend()) {
    push["stockOps"] = wireOps(oi, ops.cend());
    store->markOpsSent(lastOps, &lastMarked);
  }
  const QDateTime sendTime = async::nowUtc();
  Json firstReq = body(since, shopId, push);
  const ApiResult first = co_await Api::_send(kPost, syncPath(), kRecordWait, std::move(firstReq));
  if (!alive()) co_return false;
  // Only the marks this request set: an earlier request may have carried
  // the others and its answer been lost.
  if (first.unsent) store->clearOpsSent(lastMarked);
  if (!co_await handle(first) || !alive()) co_return false;
  const std::optional<QDateTime> serverNow = serverTimeOf(first);
  if (!serverNow) co_return refuseAnswer();

  {
    const QDateTime now = async::nowUtc();
    const qint64 sendMs = sendTime.toMSecsSinceEpoch();
    qint64 offset = serverNow->toMSecsSinceEpoch() - (sendMs + (now.toMSecsSinceEpoch() - sendMs) / 2);
    if (std::llabs(offset) <= kClockNoiseMs) offset = 0;
    store->setClockOffsetMs(offset);
    ShopClock::setOffsetMs(offset);
  }
  if (!lastOps.isEmpty()) store->dropOps(lastOps);
  if (!co_await markSent(*store, ri, entries.cend(), slice)) co_return false;

  const Merge merged = co_await merge(*store, member(first.body, "pull"), slice);
  if (merged == Merge::Gone) co_return false;
  if (merged == Merge::Failed) co_return mergeFailed(*store);

  bool done = !(member(first.body, "has_more").is_boolean() && member(first.body, "has_more").get<bool>());
  Json latest = first.body;
  QString previousPage;
  for (int page = 0; page < kMaxPages; ++page) {
    const Json& more = member(latest, "has_more");
    if (!(more.is_boolean() && more.get<bool>())) break;
    const Json& next = member(latest, "next");
    if (!next.is_object() || next.empty()) break;
    const QString pageText = textOf(next);
    if (pageText == previousPage) break;
    previousPage = pageText;
    Json req = body(since, shopId, Json::object());
    req["page"] = next;
    const ApiResult r = co_await Api::_send(kPost, syncPath(), kRecordWait, std::move(req));
    if (!alive()) co_return false;
    if (!co_await handle(r) || !alive()) {
      if (alive()) store->touch();
      co_return false;
    }
    const Merge pageMerged = co_await merge(*store, member(r.body, "pull"), slice);
    if (pageMerged == Merge::Gone) co_return false;
    if (pageMerged == Merge::Failed) co_return mergeFailed(*store);
    done = !(member(r.body, "has_more").is_boolean() && member(r.body, "has_more").get<bool>());
    latest = r.body;
  }

  const QString serverTime = textOf(member(first.body, "server_time"));
  if (done && !serverTime.isEmpty()) store->setSince(serverTime);
  if (member(first.body, "rev").is_number_integer()) store->setRev(member(first.body, "rev").get<qint64>());
  store->touch();
  app.setSync(QStringLiteral("idle"), true);
  _result(true);
  if (!done) soon();
  app.changed(false);
  co_return true;
}
