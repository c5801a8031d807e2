/*
 * Keeps the PIN state and the lists of guarded and hidden sections in Prefs under keys of the
 * current shop, and answers from them whether a section is locked or shown. The server's replies
 * to refresh and save fill the PIN keys, and check reads the hash from there. Unlocks, misses and
 * the wait live only in memory; misses and wait are one for all sections, so a wait earned on one
 * blocks the others.
 */
#include "core/session/settings_lock.h"

#include "core/session/api.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/base/util.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>

SettingsLock& SettingsLock::I() {
  static SettingsLock* lock = new SettingsLock;
  return *lock;
}

// With shop 7, "settingsPin" becomes "settingsPin:7"; a negative id is raised to 0.
QString SettingsLock::key(const char* name) {
  return QString::fromLatin1(name) + QLatin1Char(':') + QString::number(std::max<qint64>(App::I().shopId(), 0));
}

std::optional<QString> SettingsLock::keptHash() const {
  auto h = Prefs::getText(key("settingsPin"));
  if (!h || h->isEmpty()) return std::nullopt;
  return h;
}

// The flag covers a PIN the server reports without its hash: the sections stay locked though
// nothing can be checked here.
bool SettingsLock::isSet() const {
  return keptHash().has_value() || Prefs::getBool(key("settingsPinSet")) == true;
}

QCoro::Task<void> SettingsLock::refresh() {
  if (App::I().shopId() <= 0) co_return;
  // Taken before the request, because the current shop can change while the reply is awaited.
  const qint64 shop = App::I().shopId();
  const QString path = QStringLiteral("/pos/settings-pin");
  const ApiResult r = co_await Api::get(path);
  // An answer for a shop that is no longer current must not land in its keys.
  if (App::I().shopId() != shop) co_return;
  if (r.status == 404) {
    notReady_ = true;
    co_return;
  }
  // Any other failure leaves the kept PIN state as it was, so the lock still holds offline.
  if (!r.isOk()) co_return;
  notReady_ = false;
  const auto prevHash = keptHash();
  const bool prevSet = isSet();
  const Json& pin = member(r.body, "pin");
  const bool pinGiven = pin.is_string() && !pin.get<std::string>().empty();
  const Json& setFlag = member(r.body, "set");
  // A reply without a boolean "set" counts as set only if it brings a hash.
  const bool set = setFlag.is_boolean() ? setFlag.get<bool>() : pinGiven;
  const QString at = textOf(member(r.body, "at"));
  Prefs::set(key("settingsPinSet"), set);
  if (!set) {
    Prefs::set(key("settingsPin"), Json());
  } else if (pinGiven) {
    Prefs::set(key("settingsPin"), pin);
    Prefs::set(key("settingsPinAt"), at);
  } else if (Prefs::getText(key("settingsPinAt")).value_or(QString()) != at) {
    // The PIN is set but came without a hash, under another "at" than the kept one: the old hash
    // may belong to an earlier PIN, so check must ask the server.
    Prefs::set(key("settingsPin"), Json());
  }
  if (keptHash() != prevHash || isSet() != prevSet) emit notified();
}

QCoro::Task<bool> SettingsLock::check(QString pin, QString section) {
  lastError_.reset();
  if (waitSeconds() > 0) co_return false;
  bool verdict = false;
  const auto hash = keptHash();
  // A kept hash the till cannot read is no hash: the server decides.
  if (hash && parses(*hash)) {
    verdict = matches(pin, *hash);
  } else {
    const QString path = QStringLiteral("/pos/settings-pin/check");
    Json req = Json::object();
    req["pin"] = pin;
    const ApiResult r = co_await Api::post(path, std::move(req));
    if (r.status == 429) {
      lastError_ = QStringLiteral("rate");
      const qint64 wait = util::toI(member(r.body, "wait"));
      // A missing or zero wait becomes kRateWaitS, 900 seconds.
      waitUntil_ = async::nowUtc().addSecs(wait >= 1 ? wait : kRateWaitS);
      co_return false;
    }
    // A request that failed says nothing about the PIN, so it returns before the miss count.
    if (!r.isOk()) {
      lastError_ = QStringLiteral("offline");
      co_return false;
    }
    const Json& match = member(r.body, "match");
    verdict = match.is_boolean() && match.get<bool>();
  }
  if (verdict) {
    failCount_ = 0;
    unlocked_.insert(section);
    emit notified();
    co_return true;
  }
  // The fifth miss in a row starts a 30 second wait and sets the count back to 0, so five more
  // misses are needed for the next one.
  if (++failCount_ >= kMaxMisses) {
    failCount_ = 0;
    waitUntil_ = async::nowUtc().addSecs(kMissWaitS);
  }
  co_return false;
}

// Accepts four fields, "p2$iterations$salt$digest". The upper bound limits the work a stored hash
// can demand and keeps the count within int.
bool SettingsLock::parses(const QString& hash) {
  const QStringList f = hash.split(QLatin1Char('$'));
  if (f.size() != 4 || f[0] != QLatin1String("p2")) return false;
  const qint64 n = util::toI(f[1]);
  return n >= 1 && n <= kMaxIterations;
}

bool SettingsLock::matches(const QString& pin, const QString& hash) {
  if (!parses(hash)) return false;
  const QStringList f = hash.split(QLatin1Char('$'));
  // The derived hex is lower case, so the stored digest is lowered before comparing.
  return pbkdf2Hex(pin, f[2], util::toI(f[1])) == f[3].toLower();
}

QString SettingsLock::pbkdf2Hex(const QString& pin, const QString& salt, qint64 iterations) {
  if (iterations < 1 || iterations > kMaxIterations) return {};
  const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, pin.toUtf8(), salt.toUtf8(),
                                                            int(iterations), 32);
  return QString::fromLatin1(key.toHex());
}

// Whole seconds left, for display and as the gate in check: 1500 ms gives 2, while 999 ms gives 0
// and lets the next try through.
qint64 SettingsLock::waitSeconds() const {
  if (!waitUntil_) return 0;
  const qint64 ms = async::nowUtc().msecsTo(*waitUntil_);
  if (ms < 1000) return 0;
  return ms / 1000 + 1;
}

bool SettingsLock::guards(const QString& section) const {
  // "settings" is guarded whatever the list says; setGuard matters only for other sections.
  return section == QLatin1String("settings") || _list(key("pinSections")).contains(section);
}

bool SettingsLock::locked(const QString& section) const {
  return isSet() && guards(section) && !unlocked_.contains(section);
}

bool SettingsLock::shown(const QString& section) const { return !_list(key("hiddenSections")).contains(section); }

void SettingsLock::storeList(const QString& k, const QSet<QString>& current, const QString& section, bool add) {
  // Keep the stored order; append new entries at the end.
  Json list = Json::array();
  const Json& stored = Prefs::value(k);
  if (stored.is_array()) {
    for (const auto& v : stored) {
      const QString t = textOf(v);
      // Dropped here and appended below if wanted, so the section is never doubled: adding a to
      // [a, b] gives [b, a].
      if (t == section) continue;
      if (current.contains(t)) list.push_back(t);
    }
  }
  if (add) list.push_back(section);
  Prefs::set(k, list);
}

void SettingsLock::setShown(const QString& section, bool on) {
  const QString k = key("hiddenSections");
  // The list holds hidden sections, so showing one removes it.
  storeList(k, _list(k), section, !on);
  emit notified();
  App::I().changed();
}

void SettingsLock::setGuard(const QString& section, bool on) {
  const QString k = key("pinSections");
  storeList(k, _list(k), section, on);
  emit notified();
}

// Returns an error code, or nullopt on success. No PIN is sent as an empty string, and the hash in
// the reply decides whether one is now set.
QCoro::Task<std::optional<QString>> SettingsLock::save(std::optional<QString> pin) {
  const qint64 shop = App::I().shopId();
  const QString path = QStringLiteral("/pos/settings-pin/save");
  Json req = Json::object();
  req["pin"] = pin.value_or(QString());
  const ApiResult r = co_await Api::post(path, std::move(req));
  if (r.status == 404) {
    notReady_ = true;
    co_return QStringLiteral("not_ready");
  }
  if (!r.isOk()) co_return r.code();
  if (App::I().shopId() != shop) co_return std::nullopt;
  const Json& hash = member(r.body, "pin");
  const bool given = hash.is_string() && !hash.get<std::string>().empty();
  Prefs::set(key("settingsPin"), given ? hash : Json());
  Prefs::set(key("settingsPinSet"), given);
  Prefs::set(key("settingsPinAt"), Json());
  // Whoever just saved the PIN is not asked for it straight away.
  unlocked();
  emit notified();
  co_return std::nullopt;
}

void SettingsLock::unlocked() { unlocked_.insert(QStringLiteral("settings")); }

void SettingsLock::relock(const QString& section) { unlocked_.remove(section); }

QSet<QString> SettingsLock::_list(const QString& k) const {
  QSet<QString> out;
  const Json& v = Prefs::value(k);
  // A missing or malformed list hides nothing and guards nothing extra.
  if (!v.is_array()) return out;
  for (const auto& e : v) out.insert(textOf(e));
  return out;
}

// Clears memory only; what Prefs holds stays.
void SettingsLock::resetForTests() {
  lastError_.reset();
  unlocked_.clear();
  notReady_ = false;
  failCount_ = 0;
  waitUntil_.reset();
}
