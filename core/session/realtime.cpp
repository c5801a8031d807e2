/*
 * Keeps the till in step with the server through a timer loop that re-arms itself. A start sets
 * the timer, the timer runs a poll, and the poll sets the next timer only after its own bootstrap
 * or sync has finished, so one chain never overlaps itself. After each wait inside the loop the
 * poll compares its chain number with the shared one and leaves if a start or stop came between. A
 * poll that finds no token or no open store ends the chain until the next start.
 */
#include "core/session/realtime.h"

#include "core/session/api.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "core/session/sync.h"
#include "core/base/util.h"

#include <algorithm>

namespace {

struct State {
  // -1 means no revision seen yet, so the first reply only records its numbers and does not count
  // as a change.
  qint64 cfg = -1;
  qint64 gcfg = -1;
  QDateTime bootAt = async::nowUtc();
  async::Timer timer;
  // Each start begins a new chain; a chain that finds the number changed
  // after a wait ends, so a stop and start never leaves two polls running.
  quint64 generation = 0;
};

State& st() {
  static State s;
  return s;
}

}  // namespace

void Realtime::start() {
  stop();
  State& s = st();
  s.bootAt = async::nowUtc();
  _tick(int(kFirstPoll.count() / 1000));
}

void Realtime::stop() {
  State& s = st();
  s.timer.stop();
  ++s.generation;
}

bool Realtime::active() { return st().timer.isActive(); }
qint64 Realtime::lastCfg() { return st().cfg; }
qint64 Realtime::lastGcfg() { return st().gcfg; }

void Realtime::resetForTests() {
  stop();
  st().cfg = -1;
  st().gcfg = -1;
}

void Realtime::_tick(int seconds) {
  const quint64 gen = st().generation;
  st().timer.start(async::ms(qint64(seconds) * 1000), [gen] { poll(gen); });
}

QCoro::Task<void> Realtime::poll(quint64 gen) {
  State& s = st();
  App& app = App::I();
  std::shared_ptr<Store> store = app.store();
  if (!store || store->isClosed() || !app.token()) co_return;
  const uint64_t mine = store->serial();
  auto current = [&s, gen] { return s.generation == gen; };
  auto pending = [&app, mine] { return app.holds(mine) && Sync::pendingCount() > 0; };

  const QString path = QStringLiteral("/rev");
  ApiQuery query;
  query.emplace_back(QStringLiteral("shop"), QString::number(store->shopId()));
  const ApiResult r = co_await Api::get(path, std::move(query), kRevWait);
  if (!current()) co_return;

  int next = kFailedDelay;
  if (r.isOk()) {
    // Clamped before narrowing to int: 1 becomes 3 seconds and 600 becomes 60.
    const int every = int(std::clamp<qint64>(util::toI(member(r.body, "every")), kEveryMin, kEveryMax));
    const qint64 rev = util::toI(member(r.body, "rev"));
    const qint64 cfg = util::toI(member(r.body, "cfg"));
    const qint64 gcfg = util::toI(member(r.body, "gcfg"));
    const bool cfgChanged = (s.cfg >= 0 && s.cfg != cfg) || (s.gcfg >= 0 && s.gcfg != gcfg);
    s.cfg = cfg;
    s.gcfg = gcfg;
    if (cfgChanged || s.bootAt.secsTo(async::nowUtc()) >= kBootstrapEveryS) {
      s.bootAt = async::nowUtc();
      co_await app.bootstrap();
      if (!current()) co_return;
    }
    const Json& rt = member(r.body, "rt");
    next = (rt.is_boolean() && !rt.get<bool>()) ? kNoRealtimeDelay : every;
    // Checked again because the bootstrap above may have replaced the store that this poll began
    // with.
    if (app.holds(mine) && (rev != store->rev() || Sync::pendingCount() > 0)) {
      co_await Sync::run(false);
      if (!current()) co_return;
    }
  } else {
    if (r.unauthorized()) {
      // The session is over, so the chain ends here without setting a new timer.
      co_await app.signOut(true);
      co_return;
    }
    if (pending()) {
      co_await Sync::run(false);
      if (!current()) co_return;
    }
  }
  if (app.token()) _tick(next);
}
