/*
 * Prices receipts and keeps the ones held during a run. Line sums add up to an items total; one
 * base discount and the engine's bonus are taken off it to give the total. The bonus engine and
 * the held receipts each live in a function-local static, created on first use and shared by every
 * caller.
 */
#include "core/sales/cart.h"

#include "core/base/util.h"

#include <algorithm>

namespace {

const QString kSep = QStringLiteral(" · ");

QString titled(const QString& name, const std::optional<QString>& label) {
  return label && !label->isEmpty() ? name + kSep + *label : name;
}

// The inner max keeps the upper bound from going below 0: std::clamp is undefined when its bounds
// are reversed, as a negative items total would make them.
double clampMoney(double raw, double itemsTotal) { return util::round2(std::clamp(raw, 0.0, std::max(itemsTotal, 0.0))); }

BonusEngine& engine() {
  static BonusEngine e;
  return e;
}

}  // namespace

QString BonusGift::title() const { return titled(name, label); }

const BonusResult& BonusResult::none() {
  static const BonusResult empty;
  return empty;
}

// No variation and an empty variation give the same key, such as "p1|".
QString CartLine::key() const { return productId + QLatin1Char('|') + variationId.value_or(QString()); }

QString CartLine::title() const { return titled(name, label); }

double CartLine::sum() const { return util::round2(price * qty); }

Cart::Cart(QString n) : name(std::move(n)) {}

double Cart::itemsTotal() const {
  double s = 0;
  for (const CartLine& l : lines) s += l.sum();
  return util::round2(s);
}

double Cart::promoAmount(const Json& promo, double itemsTotal) {
  const double minTotal = util::toD(member(promo, "minTotal"));
  // The small allowance lets a total that misses the minimum only by floating-point error still
  // qualify.
  if (itemsTotal + util::kMoneyEps < minTotal) return 0;
  const double value = util::toD(member(promo, "value"));
  const bool money = textOf(member(promo, "kind")) == QLatin1String("amount");
  // Any kind other than "amount" is read as a percent: 10 on 250 gives 25, while a money promo of
  // 300 on 250 is cut to 250.
  const double raw = money ? value : itemsTotal * value / 100;
  return clampMoney(raw, itemsTotal);
}

double Cart::baseDiscount() const {
  const double items = itemsTotal();
  if (promo) return promoAmount(*promo, items);
  const double raw = percent ? items * *percent / 100 : amount;
  return clampMoney(raw, items);
}

double Cart::discount() const { return discount(bonus()); }

// Clamped again after adding: 80 and 40 on items of 100 make 120, cut to 100.
double Cart::discount(const BonusResult& b) const { return clampMoney(baseDiscount() + b.discount, itemsTotal()); }

void Cart::setDiscount(double value) {
  amount = value;
  // baseDiscount() looks at promo, then percent, before amount, so either one left set would hide
  // the new value.
  percent.reset();
  promo.reset();
}

void Cart::setPercent(double value) {
  amount = 0;
  percent = value;
  promo.reset();
}

double Cart::total() const { return total(bonus()); }

double Cart::total(const BonusResult& b) const { return util::round2(std::max(itemsTotal() - discount(b), 0.0)); }

double Cart::count() const {
  double c = 0;
  for (const CartLine& l : lines) c += l.qty;
  return c;
}

void Cart::clear() {
  lines.clear();
  amount = 0;
  percent.reset();
  promo.reset();
  client.reset();
  comment.clear();
}

BonusResult Cart::bonus() const {
  if (lines.empty() || !engine()) return BonusResult::none();
  // An engine must not call this cart's discount() or total() without a result, as both come back
  // here; baseDiscount() does not.
  return engine()(*this);
}

void Cart::setBonusEngine(BonusEngine e) { engine() = std::move(e); }

bool Cart::hasBonusEngine() { return bool(engine()); }

// ---- held receipts ----

namespace {

struct Held {
  std::vector<Carts::CartPtr> list;
  int index = 0;
  Held() { list.push_back(std::make_shared<Cart>(QStringLiteral("1"))); }
};

Held& held() {
  static Held h;
  return h;
}

// Needs a non-empty list, or the upper bound would be -1; the Held constructor and dropCurrent()
// keep at least one receipt.
int clampIndex(int i) { return std::clamp(i, 0, int(held().list.size()) - 1); }

}  // namespace

const std::vector<Carts::CartPtr>& Carts::list() { return held().list; }

int Carts::index() { return held().index; }

void Carts::setIndex(int i) { held().index = clampIndex(i); }

Cart& Carts::cur() {
  held().index = clampIndex(held().index);
  return *held().list[size_t(held().index)];
}

Cart& Carts::startNew() {
  int64_t top = 0;
  // Takes the largest name, not the list size, so gaps cause no repeats: "1" and "3" lead to "4".
  for (const CartPtr& c : held().list) top = std::max(top, util::toI(c->name));
  held().list.push_back(std::make_shared<Cart>(QString::number(top + 1)));
  held().index = int(held().list.size()) - 1;
  return *held().list.back();
}

void Carts::dropCurrent() {
  Held& h = held();
  if (h.list.size() <= 1) {
    cur().clear();
    return;
  }
  const int at = clampIndex(h.index);
  h.list.erase(h.list.begin() + at);
  // Dropping position 2 selects 1; dropping position 0 gives -1, clamped to 0, the receipt that
  // followed.
  h.index = clampIndex(at - 1);
}

void Carts::resetForTests() { held() = Held(); }
