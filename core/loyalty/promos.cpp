#include "core/loyalty/promos.h"

#include "core/session/api.h"
#include "core/sales/biz.h"
#include "core/base/freshness.h"
#include "core/base/i18n.h"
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

QString keyOf(qint64 shop) { return QStringLiteral("promos:") + QString::number(shop); }

std::vector<Json> mapsOf(const Json& list) {
  std::vector<Json> out;
  if (list.is_array())
    for (const Json& v : list)
      if (v.is_object()) out.push_back(v);
  return out;
}

Json queue() {
  const Json& q = Prefs::value(QLatin1String(Promos::kUsesKey));
  return q.is_array() ? q : Json::array();
}

// Answers after which a use is kept for a later run: no answer, a server
// fault, an expired session, a time-out and rate limiting are passing states,
// not a verdict on the use; nor is a 2xx that the service did not write (a
// captive portal's page), which counted nothing.
bool retryLater(const ApiResult& r) {
  if (r.status >= 200 && r.status <= 299 && !r.fromApi()) return true;
  return r.offline || r.status == 0 || r.status >= 500 || r.status == 401 || r.status == 408 || r.status == 429;
}

}  // namespace

QString Promos::_key() { return keyOf(App::I().shopId()); }

std::vector<Json> Promos::all() { return mapsOf(Prefs::value(_key())); }

QString Promos::norm(const QString& code) {
  static const QRegularExpression space(QStringLiteral("\\s+"));
  return code.trimmed().toUpper().remove(space);
}

std::optional<Json> Promos::byCode(const QString& code) {
  const QString wanted = norm(code);
  for (const Json& p : all())
    if (textOf(member(p, "code")) == wanted) return p;
  return std::nullopt;
}

std::optional<QString> Promos::check(const std::optional<Json>& promo, double itemsTotal) {
  if (!promo) return i18n::t(QStringLiteral("Такого промокода нет"));
  const Json& active = member(*promo, "active");
  if (!(active.is_boolean() && active.get<bool>())) return i18n::t(QStringLiteral("Промокод выключен"));
  const QString until = textOf(member(*promo, "validUntil"));
  if (!until.isEmpty() && ShopClock::now().toString(QStringLiteral("yyyy-MM-dd")) > until)
    return i18n::t(QStringLiteral("Срок промокода закончился"));
  // The editor saves an empty limit as 0, so 0 or less means no limit.
  const Json& maxUses = member(*promo, "maxUses");
  if (maxUses.is_number() && maxUses.get<double>() > 0 && !(double(util::toI(member(*promo, "uses"))) < maxUses.get<double>()))
    return i18n::t(QStringLiteral("Промокод уже использован"));
  const double minTotal = util::toD(member(*promo, "minTotal"));
  if (!(itemsTotal + util::kMoneyEps >= minTotal)) {
    Json args = Json::object();
    args["sum"] = App::I().m(minTotal);
    return i18n::t(QStringLiteral("Промокод действует от {sum}"), args);
  }
  return std::nullopt;
}

QString Promos::label(const Json& promo) {
  const double value = util::toD(member(promo, "value"));
  if (textOf(member(promo, "kind")) == QLatin1String("amount")) return QStringLiteral("−") + App::I().m(value);
  return QStringLiteral("−") + util::qtyStr(value) + QLatin1Char('%');
}

QCoro::Task<std::optional<QString>> Promos::load() {
  // The list belongs to the shop current when the request went out.
  const qint64 shop = App::I().shopId();
  const qint64 stamp = fresh().begin();
  const QString path = QStringLiteral("/pos/promos");
  ApiQuery query;  // a named local: no braced temporary inside co_await
  const ApiResult r = co_await Api::get(path, std::move(query), kLoadWait);
  if (!r.isOk()) co_return r.code();
  if (App::I().shopId() != shop) co_return std::nullopt;
  const Json& list = member(r.body, "promos");
  if (list.is_array() && fresh().accept(shop, stamp)) Prefs::set(keyOf(shop), list);
  flush();
  co_return std::nullopt;
}

namespace {

// One change sent to the service; on success the list is fetched again.
// None, "offline" or the reply's code.
QCoro::Task<std::optional<QString>> sendChange(QString path, Json body) {
  const ApiResult r = co_await Api::post(path, std::move(body));
  if (r.isOk()) {
    co_await Promos::load();
    co_return std::nullopt;
  }
  if (r.offline || r.status == 0) co_return QStringLiteral("offline");
  co_return r.code();
}

}  // namespace

QCoro::Task<std::optional<QString>> Promos::save(Json body) {
  co_return co_await sendChange(QStringLiteral("/pos/promos/save"), std::move(body));
}

QCoro::Task<std::optional<QString>> Promos::remove(QString code) {
  Json body = Json::object();
  body["code"] = code;
  co_return co_await sendChange(QStringLiteral("/pos/promos/delete"), std::move(body));
}

QString Promos::error(const QString& code) {
  if (code == QLatin1String("offline")) return i18n::t(QStringLiteral("Нет связи с интернетом"));
  if (code == QLatin1String("owner_only")) return i18n::t(QStringLiteral("Промокоды создаёт владелец"));
  if (code == QLatin1String("bad_code")) return i18n::t(QStringLiteral("Код: от 3 до 32 латинских букв или цифр"));
  if (code == QLatin1String("bad_value")) return i18n::t(QStringLiteral("Неверный размер скидки"));
  if (code == QLatin1String("http_404")) return i18n::t(QStringLiteral("Промокоды ещё не включены на сервере"));
  Json args = Json::object();
  args["code"] = code;
  return i18n::t(QStringLiteral("Не удалось сохранить ({code})"), args);
}

void Promos::markUsed(const QString& code, const QString& orderId, double discount) {
  const qint64 shop = App::I().shopId();
  Json use = Json::object();
  use["code"] = code;
  use["order_id"] = orderId;
  use["discount"] = discount;
  use["shop"] = shop;
  Json q = queue();
  q.push_back(use);
  Prefs::set(QLatin1String(kUsesKey), q);

  Json list = Json::array();
  for (Json p : all()) {
    if (textOf(member(p, "code")) == code) p["uses"] = util::toI(member(p, "uses")) + 1;
    list.push_back(std::move(p));
  }
  Prefs::set(keyOf(shop), list);
  // A fetch already on its way counted without this use.
  fresh().edited(shop);
  flush();
}

QCoro::Task<void> Promos::flush() {
  if (flushing) co_return;
  flushing = true;
  const qint64 shop = App::I().shopId();
  while (shop > 0 && App::I().shopId() == shop) {
    // Another shop's uses wait until that shop is current again; a use
    // without a shop can never be delivered and goes.
    Json q = queue();
    std::optional<Json> next;
    Json kept = Json::array();
    for (const Json& e : q) {
      const qint64 of = e.is_object() ? util::toI(member(e, "shop")) : 0;
      if (of <= 0) continue;
      if (!next && of == shop) next = e;
      kept.push_back(e);
    }
    if (kept.size() != q.size()) Prefs::set(QLatin1String(kUsesKey), kept);
    if (!next) break;
    const QString path = QStringLiteral("/pos/promos/use");
    Json body = *next;
    const ApiResult r = co_await Api::post(path, std::move(body));
    if (retryLater(r)) break;
    // The queue may have grown meanwhile: drop exactly the entry sent.
    Json now = queue();
    for (auto it = now.begin(); it != now.end(); ++it) {
      if (*it == *next) {
        now.erase(it);
        break;
      }
    }
    Prefs::set(QLatin1String(kUsesKey), now);
  }
  flushing = false;
}

void Promos::install() { Biz::setPromoUse(&Promos::markUsed); }

void Promos::resetForTests() {
  flushing = false;
  fresh().reset();
}
