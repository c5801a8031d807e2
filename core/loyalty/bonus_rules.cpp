// The rule list of each shop, kept in the preferences and shared through
// the server, and the test whether a rule applies at a given moment.

#include "core/loyalty/bonuses.h"

#include "core/session/api.h"
#include "core/base/freshness.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"

#include <QRegularExpression>

namespace {

Freshness& fresh() {
  static Freshness f;
  return f;
}

QString listKey(qint64 shop) { return QStringLiteral("bonuses:") + QString::number(shop); }
QString dirtyKey(qint64 shop) { return QStringLiteral("bonusesDirty:") + QString::number(shop); }

std::vector<Json> rulesOf(qint64 shop) {
  std::vector<Json> out;
  const Json& list = Prefs::value(listKey(shop));
  if (list.is_array())
    for (const Json& v : list)
      if (v.is_object()) out.push_back(v);
  return out;
}

bool isTrue(const Json& v) { return v.is_boolean() && v.get<bool>(); }
bool isFalse(const Json& v) { return v.is_boolean() && !v.get<bool>(); }

}  // namespace

QString Bonuses::_key() { return listKey(App::I().shopId()); }
QString Bonuses::_dirty() { return dirtyKey(App::I().shopId()); }

std::vector<Json> Bonuses::all() { return rulesOf(App::I().shopId()); }

bool Bonuses::pending() { return isTrue(Prefs::value(_dirty())); }

QCoro::Task<void> Bonuses::load() {
  const qint64 shop = App::I().shopId();
  if (shop <= 0) co_return;
  // The list waiting here is the owner's; a staff session has no right to
  // send it and would only earn a refusal.
  if (pending() && !App::I().isStaff()) {
    co_await _push();
    co_return;
  }
  const qint64 stamp = fresh().begin();
  const QString path = QStringLiteral("/pos/bonuses");
  ApiQuery query;  // a named local: no braced temporary inside co_await
  const ApiResult r = co_await Api::get(path, std::move(query), kLoadWait);
  // An answer about a shop that is no longer current changes nothing.
  if (App::I().shopId() != shop) co_return;
  if (r.status == 404) {
    serverMissing = true;
    co_return;
  }
  if (!r.isOk()) co_return;
  serverMissing = false;
  const Json& rules = member(r.body, "rules");
  // A list fetched before a local edit (or an edit still unsent) is older
  // than what this till holds.
  if (!rules.is_array() || isTrue(Prefs::value(dirtyKey(shop))) || !fresh().accept(shop, stamp)) co_return;
  Prefs::set(listKey(shop), rules);
  App::I().changed();
}

QCoro::Task<std::optional<QString>> Bonuses::_push() {
  const qint64 shop = App::I().shopId();
  const qint64 stamp = fresh().begin();
  Json list = Json::array();
  for (Json& rule : rulesOf(shop)) list.push_back(std::move(rule));
  Json body = Json::object();
  body["rules"] = std::move(list);
  const QString path = QStringLiteral("/pos/bonuses/save");
  const ApiResult r = co_await Api::post(path, std::move(body));
  const bool sameShop = App::I().shopId() == shop;
  if (r.status == 404) {
    if (sameShop) serverMissing = true;
    co_return QStringLiteral("not_ready");
  }
  // Any refusal keeps the list waiting to be sent: dropping the mark would
  // let the next load put the server's older list over the owner's changes.
  if (!r.isOk()) co_return r.offline || r.status == 0 ? QStringLiteral("offline") : r.code();
  if (sameShop) {
    serverMissing = false;
    // A save made while this push was on its way is not on the server yet.
    if (!fresh().editedSince(shop, stamp)) Prefs::set(dirtyKey(shop), Json());
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> Bonuses::saveAll(std::vector<Json> rules) {
  const qint64 shop = App::I().shopId();
  Json list = Json::array();
  for (Json& rule : rules) list.push_back(std::move(rule));
  Prefs::set(listKey(shop), list);
  Prefs::set(dirtyKey(shop), true);
  fresh().edited(shop);
  App::I().changed();
  co_return co_await _push();
}

QCoro::Task<std::optional<QString>> Bonuses::upsert(Json rule) {
  std::vector<Json> rules = all();
  const QString id = textOf(member(rule, "id"));
  bool replaced = false;
  for (Json& r : rules) {
    if (textOf(member(r, "id")) == id) {
      r = rule;
      replaced = true;
      break;
    }
  }
  if (!replaced) rules.push_back(std::move(rule));
  co_return co_await saveAll(std::move(rules));
}

QCoro::Task<std::optional<QString>> Bonuses::remove(QString id) {
  std::vector<Json> kept;
  for (Json& r : all())
    if (textOf(member(r, "id")) != id) kept.push_back(std::move(r));
  co_return co_await saveAll(std::move(kept));
}

bool Bonuses::activeNow(const Json& rule, bool hasClient, std::optional<QDateTime> at) {
  if (isFalse(member(rule, "active"))) return false;
  const QString kind = textOf(member(rule, "kind"));
  const bool needsClient = isTrue(member(rule, "clientsOnly")) || kind == QLatin1String("first_purchase") ||
                           kind == QLatin1String("loyal_nth") || kind == QLatin1String("vip");
  if (needsClient && !hasClient) return false;
  const QDateTime moment = at.value_or(ShopClock::now());
  const QString date = moment.date().toString(QStringLiteral("yyyy-MM-dd"));
  const QString from = textOf(member(rule, "from"));
  const QString until = textOf(member(rule, "until"));
  if (!from.isEmpty() && date < from) return false;
  if (!until.isEmpty() && date > until) return false;
  const Json& days = member(rule, "days");
  if (days.is_array() && !days.empty()) {
    const int64_t weekday = moment.date().dayOfWeek();
    bool found = false;
    for (const Json& d : days) found = found || util::toI(d) == weekday;
    if (!found) return false;
  }
  const auto a = _min(textOf(member(rule, "hourFrom")));
  const auto b = _min(textOf(member(rule, "hourTo")));
  if (!a || !b || *a == *b) return true;
  const int now = moment.time().hour() * 60 + moment.time().minute();
  if (*a < *b) return *a <= now && now < *b;
  return now >= *a || now < *b;
}

std::optional<int> Bonuses::_min(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
  const auto m = re.match(text.trimmed());
  if (!m.hasMatch()) return std::nullopt;
  return m.captured(1).toInt() * 60 + m.captured(2).toInt();
}

void resetBonusHistory();  // bonuses.cpp

void Bonuses::resetForTests() {
  serverMissing = false;
  resetBonusHistory();
  fresh().reset();
}
