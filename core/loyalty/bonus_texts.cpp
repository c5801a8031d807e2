// What the rule manager and the cart panel say about a rule: the name of
// its kind, a one-line description, its title and when it applies.

#include "core/loyalty/bonuses.h"

#include "core/sales/biz.h"
#include "core/base/i18n.h"
#include "core/store/records.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "core/base/util.h"

#include <algorithm>

namespace {

QString text(const Json& obj, const char* key) { return textOf(member(obj, key)); }
QString money(const Json& rule, const char* key) { return App::I().m(util::toD(member(rule, key))); }
QString qty(const Json& rule, const char* key) { return util::qtyStr(util::toD(member(rule, key))); }
QString integer(const Json& rule, const char* key) { return QString::number(util::toI(member(rule, key))); }
QString quoted(const QString& s) { return QStringLiteral("«") + s + QStringLiteral("»"); }

// Only the exact dkind "amount" reads as money. Any other value reads as a percentage, the same
// choice Bonuses::_off makes when it works out the discount.
QString off(const Json& rule) {
  if (text(rule, "dkind") == QLatin1String("amount")) return money(rule, "value");
  return qty(rule, "value") + QLatin1Char('%');
}

QString gift(const Json& rule) {
  // A quantity of zero or less is shown as 1, which is also what the evaluation gives in that
  // case.
  const double q = util::toD(member(rule, "giftQty"));
  return quoted(Bonuses::_pName(member(rule, "giftId"))) + QStringLiteral(" × ") + util::qtyStr(q > 0 ? q : 1);
}

using i18n::txt;

// 2025-03-08 as 08.03.2025; other texts as they are.
QString dayForm(const QString& d) {
  // The length alone decides whether the text is rearranged: day from position 8, month from
  // position 5, year from the first four characters.
  if (d.size() != 10) return d;
  return d.mid(8, 2) + QLatin1Char('.') + d.mid(5, 2) + QLatin1Char('.') + d.left(4);
}

}  // namespace

QString Bonuses::kindName(const QString& kind) {
  static const std::pair<const char*, const char*> names[] = {
      {"spend_discount", "Скидка от суммы покупки"},
      {"spend_gift", "Подарок от суммы покупки"},
      {"buy_get", "Купи N — получи M в подарок"},
      {"product_gift", "Подарок к товару"},
      {"qty_discount", "Скидка от количества"},
      {"nth_discount", "Каждый N-й товар со скидкой"},
      {"multi_price", "N штук за одну цену"},
      {"per_spend", "Каждые X — скидка"},
      {"special_price", "Товар дня"},
      {"bundle", "Комплект по цене"},
      {"cross_discount", "Купи товар — скидка на другой"},
      {"first_purchase", "Первая покупка клиента"},
      {"loyal_nth", "Каждая N-я покупка клиента"},
      {"vip", "Постоянным клиентам"},
  };
  for (const auto& [k, name] : names)
    if (kind == QLatin1String(k)) return i18n::t(QString::fromUtf8(name));
  // scope_discount has no row in the table and gets its name here, as does any unknown kind.
  return i18n::t(QStringLiteral("Скидка на категорию или товар"));
}

// Each branch fills the object with the values its template names in braces, so a key and its
// placeholder have to change together. A matching branch returns at once, which lets all of them
// share one object.
QString Bonuses::describe(const Json& rule) {
  const QString kind = text(rule, "kind");
  const auto is = [&](const char* k) { return kind == QLatin1String(k); };
  Json a = Json::object();
  if (is("spend_discount")) {
    a["sum"] = money(rule, "minTotal");
    a["off"] = off(rule);
    return txt("От {sum} — скидка {off}", a);
  }
  if (is("spend_gift")) {
    a["sum"] = money(rule, "minTotal");
    a["gift"] = gift(rule);
    return txt("От {sum} — подарок {gift}", a);
  }
  // The cheapest units are the free ones because Bonuses::_units sorts by rising price and the
  // evaluation sums from the front. With buyQty 2 and getQty 1 the text starts with "2 + 1".
  if (is("buy_get")) {
    a["n"] = integer(rule, "buyQty");
    a["m"] = integer(rule, "getQty");
    a["scope"] = scopeName(rule);
    return txt("{n} + {m}: {scope}, в подарок самые дешёвые", a);
  }
  if (is("product_gift")) {
    // Zero or less becomes 1, as in Evaluation::trigger, so the text names the quantity that
    // really sets the gift off.
    const double t = util::toD(member(rule, "triggerQty"));
    a["p"] = _pName(member(rule, "triggerId"));
    a["n"] = util::qtyStr(t > 0 ? t : 1);
    a["gift"] = gift(rule);
    return txt("К «{p}» от {n} шт — подарок {gift}", a);
  }
  if (is("qty_discount")) {
    a["scope"] = scopeName(rule);
    a["n"] = qty(rule, "minQty");
    a["pct"] = qty(rule, "pct");
    return txt("{scope}: от {n} шт — скидка {pct}%", a);
  }
  if (is("nth_discount")) {
    a["scope"] = scopeName(rule);
    a["n"] = integer(rule, "nth");
    a["pct"] = qty(rule, "pct");
    return txt("{scope}: каждый {n}-й — скидка {pct}%", a);
  }
  if (is("multi_price")) {
    a["scope"] = scopeName(rule);
    // For this kind nth is the size of a group and value the price of the whole group, not of one
    // unit.
    a["n"] = integer(rule, "nth");
    a["sum"] = money(rule, "value");
    return txt("{scope}: {n} шт за {sum}", a);
  }
  if (is("per_spend")) {
    a["sum"] = money(rule, "minTotal");
    // The value is money whatever dkind says, because the evaluation multiplies it by the number
    // of full steps in the total.
    a["off"] = money(rule, "value");
    return txt("Каждые {sum} — скидка {off}", a);
  }
  if (is("special_price")) {
    // The product comes straight from scopeId without a look at scope, and the evaluation matches
    // cart lines by the same field.
    a["p"] = _pName(member(rule, "scopeId"));
    a["sum"] = money(rule, "value");
    return txt("«{p}» за {sum}", a);
  }
  if (is("bundle")) {
    QStringList names;
    // Each item is itself a product id, not an object. If items is not an array, the list of names
    // stays empty.
    const Json& items = member(rule, "items");
    if (items.is_array())
      for (const Json& item : items) names << quoted(_pName(item));
    a["items"] = names.join(QStringLiteral(" + "));
    a["sum"] = money(rule, "value");
    return txt("{items} вместе за {sum}", a);
  }
  if (is("cross_discount")) {
    a["p"] = _pName(member(rule, "triggerId"));
    a["pct"] = qty(rule, "pct");
    a["scope"] = scopeName(rule);
    return txt("К «{p}» — скидка {pct}% на {scope}", a);
  }
  if (is("first_purchase")) {
    a["off"] = off(rule);
    return txt("Первая покупка — скидка {off}", a);
  }
  if (is("loyal_nth")) {
    a["n"] = integer(rule, "nth");
    a["off"] = off(rule);
    return txt("Каждая {n}-я покупка клиента — скидка {off}", a);
  }
  if (is("vip")) {
    // Here minTotal is compared with what the client has spent before, not with the total of the
    // current cart.
    a["sum"] = money(rule, "minTotal");
    a["off"] = off(rule);
    return txt("Купил на {sum} и больше — скидка {off}", a);
  }
  // Reached by scope_discount and by any kind that no branch above matched.
  a["scope"] = scopeName(rule);
  a["pct"] = qty(rule, "pct");
  return txt("{scope}: скидка {pct}%", a);
}

QString Bonuses::title(const Json& rule) {
  // A title of spaces counts as none. Bonuses::_named trims in the same way, so both agree on
  // whether a rule has its own title.
  const QString own = text(rule, "title").trimmed();
  return own.isEmpty() ? describe(rule) : own;
}

QString Bonuses::scopeName(const Json& rule) {
  const Json& scopeValue = member(rule, "scope");
  // A null scope means all goods, and so does any text other than "product" or "category". Scope
  // in the evaluation reads the field alike, so the text and the discount cover the same lines.
  const QString scope = scopeValue.is_null() ? QStringLiteral("all") : textOf(scopeValue);
  if (scope == QLatin1String("product")) return quoted(_pName(member(rule, "scopeId")));
  if (scope == QLatin1String("category")) {
    const QString id = text(rule, "scopeId");
    QString name;
    for (const Rec& c : Biz::categories()) {
      if (text(*c, "uuid") == id) {
        name = text(*c, "name");
        break;
      }
    }
    // A category that is not found, or has no name, is shown by the generic word.
    return quoted(name.isEmpty() ? i18n::t(QStringLiteral("категория")) : name);
  }
  return i18n::t(QStringLiteral("все товары"));
}

QString Bonuses::_pName(const Json& id) {
  // The name can be asked for while no store is open. That case, an unknown id and an empty
  // product name all end in the generic word, so callers need no check of their own.
  const auto& store = App::I().store();
  if (store && !store->isClosed()) {
    if (Rec p = store->get(QLatin1String(records::coll::kProducts), textOf(id))) {
      const QString name = text(*p, "name");
      if (!name.isEmpty()) return name;
    }
  }
  return i18n::t(QStringLiteral("товар"));
}

// Only restrictions are listed, in a fixed order: weekdays, hours, dates, client. Days [3, 1] with
// hours 09:00 and 12:00 give "Пн, Ср · 09:00–12:00", and a rule without restrictions gives an
// empty text.
QString Bonuses::schedule(const Json& rule) {
  static const char* const kDays[] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
  QStringList parts;
  const Json& days = member(rule, "days");
  // An empty list and a full week both mean every day, so neither is printed.
  if (days.is_array() && !days.empty() && days.size() < 7) {
    std::vector<int64_t> list;
    for (const Json& d : days) list.push_back(util::toI(d));
    std::sort(list.begin(), list.end());
    QStringList names;
    for (int64_t d : list)
      if (d >= 1 && d <= 7) names << i18n::t(QString::fromUtf8(kDays[d - 1]));
    if (!names.isEmpty()) parts << names.join(QStringLiteral(", "));
  }
  const QString from = text(rule, "hourFrom"), to = text(rule, "hourTo");
  // Both hours must parse, since activeNow ignores the hours when either one does not. They are
  // printed as stored.
  if (_min(from) && _min(to)) {
    // Hours read left to right inside a right-to-left line too: unisolated,
    // 10:00–12:00 would show as 12:00–10:00.
    QString hours = from + QStringLiteral("–") + to;
    if (I18n::directionOf(I18n::lang()) == Qt::RightToLeft) hours = i18n::ltr(hours);
    parts << hours;
  }
  Json a = Json::object();
  if (const QString d = text(rule, "from"); !d.isEmpty()) {
    a["d"] = dayForm(d);
    parts << txt("с {d}", a);
  }
  // The date named here is still included: activeNow ends the rule only once the day is later than
  // it.
  if (const QString d = text(rule, "until"); !d.isEmpty()) {
    a["d"] = dayForm(d);
    parts << txt("до {d}", a);
  }
  const Json& clientsOnly = member(rule, "clientsOnly");
  if (clientsOnly.is_boolean() && clientsOnly.get<bool>()) parts << i18n::t(QStringLiteral("только с карточкой клиента"));
  return parts.join(QStringLiteral(" · "));
}
