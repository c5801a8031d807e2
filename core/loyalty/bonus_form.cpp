/*
 * Converts a bonus rule between its stored JSON and the texts of an edit form, and checks it on
 * the way back. fieldsOf() fills the form; save() starts from the old rule, overwrites the keys
 * its kind uses and returns the result together with an error, if there is one. Bad number texts
 * become 0 instead of failing on their own, so it is the checks per kind that catch them. Weekdays
 * are edited apart from the form, directly on the rule.
 */
#include "core/loyalty/bonus_form.h"

#include "core/base/i18n.h"
#include "core/base/util.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

using i18n::txt;

bool has(const QString& kind, std::initializer_list<const char*> kinds) {
  for (const char* k : kinds)
    if (kind == QLatin1String(k)) return true;
  return false;
}

// Only null counts as unset, while blank() below also takes an empty text as missing.
bool unset(const Json& v) { return v.is_null(); }
bool blank(const Json& v) { return v.is_null() || textOf(v).isEmpty(); }

Json real(const QString& text) { return BonusForm::n(text); }
// Rounds to the nearest whole number, halves upwards: "2.5" is saved as 3.
Json integer(const QString& text) { return int64_t(std::llround(BonusForm::n(text))); }
// Zero, empty or unreadable input becomes 1, so a quantity field left blank means one piece and
// needs no error message.
Json quantity(const QString& text) {
  const double v = BonusForm::n(text);
  return v > 0 ? Json(v) : Json(int64_t(1));
}
double num(const Json& rule, const char* key) { return util::toD(member(rule, key)); }

QString textOrEmpty(const Json& v) { return v.is_null() ? QString() : textOf(v); }

}  // namespace

// Reads a number typed by hand: "1 250,5" gives 1250.5. Signs, letters or a second decimal point
// give 0, the same as an empty field, so callers can't tell a typed zero from a mistake.
double BonusForm::n(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^(\\d+\\.?\\d*|\\.\\d+)$"));
  QString t = text.trimmed();
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  t.remove(QLatin1Char(' '));
  if (!re.match(t).hasMatch()) return 0;
  bool ok = false;
  const double v = t.toDouble(&ok);
  return ok ? v : 0;
}

// The reverse of n(): drops the group spaces and uses a point, so that n() can read the text back.
// Zero and non-numbers give an empty field.
QString BonusForm::c(const Json& value) {
  if (!value.is_number() || value.get<double>() == 0) return {};
  QString out = util::qtyStr(value.get<double>());
  out.replace(QLatin1Char(','), QLatin1Char('.'));
  out.remove(QLatin1Char(' '));
  out.remove(QChar(0x202F));
  return out;
}

BonusFields BonusForm::fieldsOf(const Json& rule) {
  // A quantity missing from the rule shows as 1, matching what quantity() saves for an empty
  // field.
  auto orOne = [&](const char* key) {
    const Json& v = member(rule, key);
    return c(v.is_null() ? Json(int64_t(1)) : v);
  };
  BonusFields f;
  f.title = textOrEmpty(member(rule, "title"));
  f.hf = textOrEmpty(member(rule, "hourFrom"));
  f.ht = textOrEmpty(member(rule, "hourTo"));
  f.min = c(member(rule, "minTotal"));
  f.value = c(member(rule, "value"));
  f.pct = c(member(rule, "pct"));
  f.giftQty = orOne("giftQty");
  f.buy = c(member(rule, "buyQty"));
  f.get = c(member(rule, "getQty"));
  f.trig = orOne("triggerQty");
  f.minQty = c(member(rule, "minQty"));
  f.nth = c(member(rule, "nth"));
  return f;
}

std::optional<QString> BonusForm::hour(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
  const auto m = re.match(text.trimmed());
  // No range check: the engine reads 24:00 as 1440, the end of an evening
  // window that runs to midnight.
  if (!m.hasMatch()) return std::nullopt;
  // Pads to five characters, so "9:30" is stored as "09:30".
  return text.trimmed().rightJustified(5, QLatin1Char('0'));
}

BonusSaved BonusForm::save(const Json& r, const BonusFields& f) {
  // Works on a copy, so keys the form does not know survive the save. The checks below read ids,
  // kind and scope from the old rule, but numbers from this copy, so each number has to be written
  // before it is checked.
  Json m = r.is_object() ? r : Json::object();
  std::optional<QString> error;
  // Keeps one message only, and a later failure replaces an earlier one. Checking does not stop
  // either: the rule is returned filled in even with an error, so the caller must look at the
  // error before storing it.
  auto fail = [&](const char* message) { error = txt(message); };

  m["title"] = f.title.trimmed();
  const auto hf = hour(f.hf);
  const auto ht = hour(f.ht);
  // An hour left blank or not understood is stored as null; only the second case is an error.
  m["hourFrom"] = hf ? Json(*hf) : Json();
  m["hourTo"] = ht ? Json(*ht) : Json();
  if ((!f.hf.trimmed().isEmpty() && !hf) || (!f.ht.trimmed().isEmpty() && !ht)) fail("Часы — в виде 10:00");

  const QString kind = textOf(member(r, "kind"));
  auto dkind = [&] {
    m["dkind"] = textOf(member(r, "dkind")) == QLatin1String("amount") ? "amount" : "pct";
  };
  // Reads the discount kind from the copy, so dkind() has to run first. The limit of 100 applies
  // to percentages alone: 150 is refused as a percentage and accepted as an amount.
  auto discountChecks = [&] {
    if (num(m, "value") <= 0) fail("Укажите скидку");
    if (textOf(member(m, "dkind")) == QLatin1String("pct") && num(m, "value") > 100) fail("Скидка — не больше 100%");
  };

  if (kind == QLatin1String("spend_discount")) {
    m["minTotal"] = real(f.min);
    m["value"] = real(f.value);
    dkind();
    discountChecks();
  } else if (kind == QLatin1String("spend_gift")) {
    m["minTotal"] = real(f.min);
    m["giftQty"] = quantity(f.giftQty);
    if (unset(member(r, "giftId"))) fail("Выберите товар-подарок");
  } else if (kind == QLatin1String("buy_get")) {
    m["buyQty"] = integer(f.buy);
    m["getQty"] = integer(f.get);
    if (util::toI(member(m, "buyQty")) < 1 || util::toI(member(m, "getQty")) < 1)
      fail("Укажите, сколько купить и сколько в подарок");
  } else if (kind == QLatin1String("product_gift")) {
    m["triggerQty"] = quantity(f.trig);
    m["giftQty"] = quantity(f.giftQty);
    const Json& repeat = member(r, "repeat");
    // Repeats unless the rule holds an explicit false, so a rule without this key is saved as
    // repeating.
    m["repeat"] = !(repeat.is_boolean() && !repeat.get<bool>());
    if (unset(member(r, "triggerId"))) fail("Выберите товар, к которому подарок");
    if (unset(member(r, "giftId"))) fail("Выберите товар-подарок");
  } else if (kind == QLatin1String("qty_discount")) {
    m["minQty"] = real(f.minQty);
    m["pct"] = real(f.pct);
    if (num(m, "minQty") <= 0) fail("Укажите количество");
  } else if (kind == QLatin1String("nth_discount")) {
    m["nth"] = integer(f.nth);
    m["pct"] = real(f.pct);
    if (util::toI(member(m, "nth")) < 2) fail("Каждый N-й — от 2");
  } else if (kind == QLatin1String("multi_price")) {
    m["nth"] = integer(f.nth);
    m["value"] = real(f.value);
    if (util::toI(member(m, "nth")) < 2) fail("Количество — от 2");
    if (num(m, "value") <= 0) fail("Укажите цену");
  } else if (kind == QLatin1String("per_spend")) {
    m["minTotal"] = real(f.min);
    m["value"] = real(f.value);
    if (num(m, "minTotal") <= 0 || num(m, "value") <= 0) fail("Укажите сумму и скидку");
    // The discount is given per amount spent, so it has to stay below that amount: 50 off per 1000
    // passes, 100 off per 100 does not.
    if (num(m, "value") >= num(m, "minTotal")) fail("Скидка должна быть меньше суммы");
  } else if (kind == QLatin1String("special_price")) {
    // Forces the scope to a product, whatever the rule held before, which is why a scope id is
    // required just below.
    m["scope"] = "product";
    m["value"] = real(f.value);
    if (blank(member(r, "scopeId"))) fail("Выберите товар");
    if (num(m, "value") <= 0) fail("Укажите цену");
  } else if (kind == QLatin1String("bundle")) {
    m["value"] = real(f.value);
    const Json& items = member(r, "items");
    if (!items.is_array() || items.size() < 2) fail("Добавьте в комплект хотя бы два товара");
    if (num(m, "value") <= 0) fail("Укажите цену");
  } else if (kind == QLatin1String("cross_discount")) {
    m["triggerQty"] = quantity(f.trig);
    m["pct"] = real(f.pct);
    if (unset(member(r, "triggerId"))) fail("Выберите товар, к которому скидка");
  } else if (has(kind, {"first_purchase", "loyal_nth", "vip"})) {
    m["value"] = real(f.value);
    dkind();
    if (kind == QLatin1String("loyal_nth")) m["nth"] = integer(f.nth);
    if (kind == QLatin1String("vip")) m["minTotal"] = real(f.min);
    if (kind == QLatin1String("loyal_nth") && util::toI(member(m, "nth")) < 2) fail("Каждая N-я — от 2");
    if (kind == QLatin1String("vip") && num(m, "minTotal") <= 0) fail("Укажите сумму покупок");
    discountChecks();
  } else {
    // Reached by "scope_discount" and by any kind not named above; of these, only "scope_discount"
    // has its percentage checked below.
    m["pct"] = real(f.pct);
  }

  if (has(kind, {"qty_discount", "nth_discount", "scope_discount", "cross_discount"})) {
    const double pct = num(m, "pct");
    if (pct <= 0 || pct > 100) fail("Скидка — от 1 до 100%");
  }
  if (has(kind, {"buy_get", "qty_discount", "nth_discount", "scope_discount", "multi_price", "cross_discount"})) {
    const Json& scope = member(r, "scope");
    // No scope means everything, and then no id is needed; any other scope must say which category
    // or product it covers.
    const QString s = scope.is_null() ? QStringLiteral("all") : textOf(scope);
    if (s != QLatin1String("all") && blank(member(r, "scopeId"))) fail("Выберите категорию или товар");
  }
  return BonusSaved{std::move(m), std::move(error)};
}

std::vector<int> BonusForm::days(const Json& rule) {
  std::vector<int> out;
  const Json& list = member(rule, "days");
  if (!list.is_array()) return out;
  for (const Json& d : list) out.push_back(int(util::toI(d)));
  return out;
}

Json BonusForm::toggleDay(const Json& rule, int day, bool on) {
  // An empty list stands for the whole week and is written out in full first, so that a single day
  // can be taken from it: switching off day 3 leaves 1, 2, 4, 5, 6, 7.
  std::vector<int> list = days(rule);
  if (list.empty())
    for (int d = 1; d <= kWeekDays; ++d) list.push_back(d);
  if (on) list.push_back(day);
  else list.erase(std::remove(list.begin(), list.end(), day), list.end());
  std::sort(list.begin(), list.end());
  // Switching on a day that is already on adds it twice; this removes the copy and needs the
  // sorting above, as unique only compares neighbours.
  list.erase(std::unique(list.begin(), list.end()), list.end());
  Json out = Json::array();
  // A full week goes back to the empty form. So does a list with no day left, which means that
  // switching off the last day gives every day again.
  if (int(list.size()) == kWeekDays || list.empty()) return out;
  for (int d : list) out.push_back(int64_t(d));
  return out;
}
