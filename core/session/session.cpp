/*
 * Carries the session from a token to a working till and back. init restores it from the cached
 * configuration and signIn builds it from a server reply; both then hand over to _afterSignIn,
 * which runs the first sync and starts the polling. _applyBootstrap puts a new configuration in
 * place and makes the open store follow the shop, and its callers hold bootLock_ while it runs. A
 * sign-out can happen during a wait, so several steps look at the token again afterwards. signOut
 * takes things down in order: polling, store, token, cached configuration.
 */
#include "core/session/session.h"

#include "core/session/api.h"
#include "core/base/files.h"
#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/session/realtime.h"
#include "core/base/shop_clock.h"
#include "core/store/store.h"
#include "core/session/sync.h"

#include <QFile>

namespace {

// Filled by setSecureStore, which has to run before init; otherwise vaultRead finds no reader and
// reports no token.
SecureValues& vault() {
  static SecureValues v;
  return v;
}

std::optional<QString> vaultRead() {
  if (!vault().read) return std::nullopt;
  return vault().read(QString::fromLatin1(App::kTokenKey));
}

void vaultWrite(const QString& token) {
  if (vault().write) vault().write(QString::fromLatin1(App::kTokenKey), token);
}

void vaultRemove() {
  if (vault().remove) vault().remove(QString::fromLatin1(App::kTokenKey));
}

// The keys of a bootstrap reply that make up the shop configuration.
const char* const kCfgKeys[] = {"role",   "coowner",  "owners",        "merchant",                "shop",           "shops",
                                "settings", "features", "employee_uuid", "employee_can_see_others", "employee_perms", "staff_name"};

QString zoneOf(const Json& cfg) { return textOf(member(member(cfg, "shop"), "timezone")); }

}  // namespace

App& App::I() {
  // Never deleted, so timers and store callbacks that call App::I() late in the process still find
  // an object.
  static App* app = new App;
  return *app;
}

void App::setSecureStore(SecureValues values) { vault() = std::move(values); }

QString App::_dataDir() { return files::join(Prefs::home(), QStringLiteral("data")); }

uint64_t App::storeSerial() const { return store_ ? store_->serial() : 0; }

// Serial 0 stands for "no store" and is refused outright, so a wait that began without a store
// never matches one. A closed store counts as gone even while store_ still points to it.
bool App::holds(uint64_t serial) const { return serial != 0 && store_ && store_->serial() == serial && !store_->isClosed(); }

// A token from this file goes before the one in the vault, and while it is present signIn leaves
// the vault unwritten. An unset variable, an unreadable file or blank content all give none.
std::optional<QString> App::_testToken() {
  const QString path = qEnvironmentVariable("TARVELL_POS_TOKEN_FILE");
  if (path.isEmpty()) return std::nullopt;
  auto bytes = files::readAll(path);
  if (!bytes) return std::nullopt;
  const QString token = QString::fromUtf8(*bytes).trimmed();
  if (token.isEmpty()) return std::nullopt;
  return token;
}

// Failure is not reported to the caller directly: store_ is then empty and storeError_ holds the
// reason, so callers test store_.
QCoro::Task<void> App::openStore(qint64 shopId) {
  StoreOpen opened = co_await Store::open(_dataDir(), shopId);
  if (opened) {
    store_ = opened.store;
    storeError_.clear();
    // Damage found later (a read, the check after opening) shows at once.
    store_->setOnDamage([] { App::I().notify(); });
    // A check that keeps failing holds the sync back, which the screens
    // show; once it has read the file, the held pass goes.
    store_->setOnCheck([] {
      App& app = App::I();
      if (app.store() && app.store()->checked()) {
        // Besides notifying, this asks for a sync, which the failing branch does not.
        app.changed();
      } else {
        app.notify();
      }
    });
  } else {
    store_.reset();
    storeError_ = opened.error;
  }
}

QCoro::Task<void> App::closeStore() {
  // The session lets go first, so nothing new starts on a closing store.
  std::shared_ptr<Store> old = std::move(store_);
  store_.reset();
  if (old) co_await old->close();
}

QCoro::Task<void> App::init() {
  I18n::setLang(Prefs::getText(QStringLiteral("lang")).value_or(QStringLiteral("ru")));
  // A second init keeps the running timer instead of starting another.
  if (!seasonTimer_) {
    seasonTimer_ = std::make_unique<async::Timer>();
    seasonTimer_->start(kSeasonTick, [this] { _seasonTick(); });
  }
  std::optional<QString> token = _testToken();
  if (!token) token = vaultRead();
  const std::optional<Json> cached = Prefs::getMap(QStringLiteral("cfg"));
  // Without a token the cached configuration stays unused and no store opens.
  if (!token || token->isEmpty()) co_return;

  token_ = token;
  Api::setToken(token);
  if (cached) cfg_ = *cached;
  if (shopId() > 0) {
    co_await openStore(shopId());
    ShopClock::setZone(zoneOf(cfg_));
    if (store_) ShopClock::setOffsetMs(store_->clockOffsetMs());
  }
  notify();
  _afterSignIn();  // runs on; the till is usable from the cache meanwhile
}

// The token is tested after each wait because a sign-out meanwhile must not be followed by a new
// sync or by polling. signIn skips the bootstrap, having just applied one.
QCoro::Task<void> App::_afterSignIn(bool skipBootstrap) {
  if (!skipBootstrap) co_await bootstrap();
  if (!token_) co_return;
  co_await Sync::run(true);
  if (!token_) co_return;
  Realtime::start();
}

QCoro::Task<std::optional<QString>> App::signIn(QString token, Json extra) {
  // The token has to be set before the request so that the request goes out with it; a failed
  // reply takes it back.
  token_ = token;
  Api::setToken(token);
  const QString path = QStringLiteral("/bootstrap");
  const ApiResult r = co_await Api::get(path);
  if (!r.isOk()) {
    token_.reset();
    Api::setToken(std::nullopt);
    co_return r.code();
  }
  Json reply = r.body;
  // Fields in extra win over the same fields of the reply, but only those named in kCfgKeys reach
  // cfg_.
  if (extra.is_object()) {
    for (const auto& [k, v] : extra.items()) reply[k] = v;
  }
  co_await bootLock_.lock();
  co_await _applyBootstrap(std::move(reply));
  bootLock_.unlock();
  // A session without a shop to sell in is no sign-in: the till would sit on
  // the sign-in screen with a token it cannot use. Keep nothing of it.
  if (!store_ || token_ != token) {
    const QString code = !token_ || *token_ != token ? QStringLiteral("signed_out")
                         : shopId() < 1              ? QStringLiteral("no_shop")
                                                     : QStringLiteral("store_failed");
    // Clears only what belongs to this attempt. If the token has changed, the state is that of a
    // later sign-out or sign-in and must stay.
    if (token_ == token) {
      token_.reset();
      Api::setToken(std::nullopt);
      cfg_ = Json::object();
      Prefs::set(QStringLiteral("cfg"), Json());
      notify();
    }
    co_return code;
  }
  // Written only once a store is open, so a failed sign-in leaves the vault as it was.
  if (!_testToken()) vaultWrite(token);
  _afterSignIn(true);
  co_return std::nullopt;
}

QCoro::Task<bool> App::bootstrap() {
  if (!token_) co_return false;
  // One bootstrap at a time: each applies a whole configuration and may open
  // or close the store, so two must never interleave.
  co_await bootLock_.lock();
  bool applied = false;
  // Taken after the lock, since waiting for the lock can outlast a change of session.
  const std::optional<QString> sentWith = token_;
  const QString path = QStringLiteral("/bootstrap");
  const ApiResult r = co_await Api::get(path);
  if (token_ != sentWith) {
    // Signed out or in as somebody else while waiting: this answer is stale.
  } else if (r.unauthorized() || (r.status == 409 && role() == QLatin1String("staff"))) {
    // A 409 ends the session only for staff. For other roles it falls through, the current
    // configuration stays and the result is false.
    bootLock_.unlock();
    co_await signOut(true);
    co_return false;
  } else if (r.isOk()) {
    co_await _applyBootstrap(r.body);
    applied = true;
  }
  bootLock_.unlock();
  co_return applied;
}

// Replaces the configuration instead of merging: a key missing from the reply is gone afterwards,
// except staff_name, which is carried over. The caller must hold bootLock_, because closing and
// opening the store both wait.
QCoro::Task<void> App::_applyBootstrap(Json reply) {
  _rememberIntro(member(reply, "intro"));
  Json next = Json::object();
  for (const char* key : kCfgKeys) {
    if (reply.is_object() && reply.contains(key)) next[key] = reply[key];
  }
  const Json& prevStaff = member(cfg_, "staff_name");
  if (member(next, "staff_name").is_null() && !prevStaff.is_null()) next["staff_name"] = prevStaff;
  const qint64 prevShop = shopId();

  cfg_ = next;
  Prefs::set(QStringLiteral("cfg"), parseJson(dumpJson(cfg_)).value_or(Json::object()));
  ShopClock::setZone(zoneOf(cfg_));

  const qint64 newShop = shopId();
  // The test for an empty store_ gives a store that failed to open another try at the next
  // bootstrap. With the same shop and a store in place, that store is kept, so waits that remember
  // its serial stay valid.
  if (!store_ || newShop != prevShop) {
    co_await closeStore();
    if (newShop >= 1) co_await openStore(newShop);
  }
  notify();
}

void App::_rememberIntro(const Json& intro) {
  if (!intro.is_object() || !member(intro, "lang").is_string()) return;
  const std::string lang = member(intro, "lang").get<std::string>();
  const Json& list = member(intro, "list");
  Json kept = Json::array();
  if (list.is_array()) {
    for (const auto& v : list) {
      if (!v.is_string()) continue;
      const QString t = qs(v.get<std::string>()).trimmed();
      // Exactly two lines are wanted: "A\nB" splits into 2 parts and passes, "A\nB\nC" gives 3 and
      // is dropped. Trimming came first, so "A\n" counts as one line and is dropped too.
      if (t.isEmpty() || t.size() > kIntroTextMax || t.split(QLatin1Char('\n')).size() != 2) continue;
      if (int(kept.size()) < kIntroMax) kept.push_back(t);
    }
  }
  Json lists = Prefs::getMap(QStringLiteral("introLists")).value_or(Json::object());
  if (!kept.empty()) {
    lists[lang] = kept;
    Prefs::set(QStringLiteral("introLists"), lists);
  } else if (lists.contains(lang)) {
    // A reply with no usable text removes the stored list for that language, while other languages
    // keep theirs.
    lists.erase(lang);
    Prefs::set(QStringLiteral("introLists"), lists);
  }
}

// The last sync and the logout call both need the token, so they come before it is dropped. The
// logout result is ignored, so a failed call does not keep the till signed in. With local set, the
// server is not contacted.
QCoro::Task<void> App::signOut(bool local) {
  Realtime::stop();
  if (!local && token_) {
    co_await Sync::run(true);
    const QString path = QStringLiteral("/auth/logout");
    Json req = Json::object();
    req["all"] = 0;
    co_await Api::post(path, std::move(req), kLogoutWait);
  }
  co_await closeStore();
  token_.reset();
  Api::setToken(std::nullopt);
  cfg_ = Json::object();
  Prefs::set(QStringLiteral("cfg"), Json());
  vaultRemove();
  syncState_ = QStringLiteral("idle");
  notify();
}

QCoro::Task<std::optional<QString>> App::switchShop(QString shopUuid) {
  // Pending work is offered to the server before the switch, while the old shop is still the
  // current one.
  co_await Sync::run(true);
  const QString path = QStringLiteral("/shops/switch");
  Json req = Json::object();
  req["shop_uuid"] = shopUuid;
  const ApiResult r = co_await Api::post(path, std::move(req));
  if (!r.isOk()) co_return r.code();
  // The switch only counts when the new shop's configuration arrived.
  if (!co_await bootstrap()) co_return QStringLiteral("bootstrap_failed");
  co_await Sync::run(true);
  co_return std::nullopt;
}

void App::changed(bool push) {
  notify();
  if (push) Sync::soon();
}

void App::setSync(const QString& state, bool exchanged) {
  syncState_ = state;
  if (exchanged) lastSyncAt_ = async::nowUtc().toLocalTime();
  notify();
}

void App::_seasonTick() {
  auto s = season();
  // Season and shown accent together: no season and accent "blue" give "|blue". The first tick
  // only records the stamp; a later one notifies when either part differs.
  const QString stamp = (s ? s->id : QString()) + QLatin1Char('|') + shownAccentId();
  if (seasonStamp_ && *seasonStamp_ != stamp) notify();
  seasonStamp_ = stamp;
  if (seasonTimer_) seasonTimer_->start(kSeasonTick, [this] { _seasonTick(); });
}

void App::resetForTests() {
  Realtime::stop();
  token_.reset();
  Api::setToken(std::nullopt);
  cfg_ = Json::object();
  if (store_) store_.reset();
  syncState_ = QStringLiteral("idle");
  lastSyncAt_.reset();
  seasonStamp_.reset();
  seasonTimer_.reset();
  storeError_.clear();
}
