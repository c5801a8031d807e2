/*
 * Works out the discount and the gifts that the current shop's bonus rules give a cart. apply()
 * keeps the rules active at this moment and hands them to an Evaluation made for that one cart.
 * Its run() first settles the competing spend discounts and spend gifts, then adds up what
 * amount() yields for the other kinds, and finally limits the discount and merges equal gifts.
 * Rules about a client's past purchases read a history cache that outlives the evaluation.
 * install() registers apply() with Cart as its bonus engine.
 */
#include "core/loyalty/bonuses.h"

#include "core/sales/biz.h"
#include "core/sales/cart.h"
#include "core/store/records.h"
#include "core/session/session.h"
#include "core/base/shop_clock.h"
#include "core/store/store.h"
#include "core/base/util.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace {

QString text(const Json& obj, const char* key) { return textOf(member(obj, key)); }
double num(const Json& obj, const char* key) { return util::toD(member(obj, key)); }
int64_t whole(const Json& obj, const char* key) { return util::toI(member(obj, key)); }
// Turns the percentage into a factor from 0 to 1: 15 gives 0.15, 150 gives 1 and -5 gives 0, so a
// percentage rule cannot take more than the sum it applies to.
double pctOf(const Json& rule) { return std::clamp(num(rule, "pct"), 0.0, 100.0) / 100; }

// The pointer is borrowed from the session's store, so use it at once and do not keep it. Null
// means there is no store or it is closed.
Store* openStore() {
  const auto& s = App::I().store();
  return s && !s->isClosed() ? s.get() : nullptr;
}

// Null when the store is not open as well as when it returns no record, so callers have to test
// the result.
Rec product(const QString& id) {
  Store* s = openStore();
  return s ? s->get(QLatin1String(records::coll::kProducts), id) : nullptr;
}

// A rule's scope, read once per rule rather than once per line.
struct Scope {
  QString kind;
  QString id;

  explicit Scope(const Json& rule) {
    const Json& v = member(rule, "scope");
    kind = v.is_null() ? QStringLiteral("all") : textOf(v);
    id = text(rule, "scopeId");
  }
  bool covers(const CartLine& line) const {
    if (kind == QLatin1String("product")) return line.productId == id;
    if (kind == QLatin1String("category")) {
      // The category is looked up in the store for each line. A product that is not found counts
      // as having an empty category id.
      const Rec p = product(line.productId);
      return (p ? text(*p, "categoryId") : QString()) == id;
    }
    return true;
  }
};

struct History {
  QString clientId;
  qint64 atMs = 0;
  int64_t count = 0;
  double spent = 0;
  // Tells a filled entry from the initial one, whose zeros would otherwise look like a client
  // without purchases.
  bool set = false;
};

// One entry serves the whole process, so asking about another client replaces it.
History& cache() {
  static History h;
  return h;
}

// The first m units of runs, in their order.
double sumFirst(const std::vector<Bonuses::Units>& runs, double m) {
  double sum = 0;
  for (const auto& r : runs) {
    if (m <= 0) break;
    // The last run may be used in part. Runs of 2 at 10 and 3 at 30 with m = 3 give 2 × 10 + 1 ×
    // 30 = 50.
    const double take = std::min(m, r.count);
    sum += take * r.price;
    m -= take;
  }
  return sum;
}

// Units taken most expensive first in groups of k, a short last group left
// out; each group costing more than value gives the difference. Works on
// runs, so a line of any quantity costs the same.
double groupsOver(std::vector<Bonuses::Units> runs, double k, double value) {
  // The runs arrive sorted by rising price, so reversing this copy puts the dearest first. With k
  // = 3 and value 100, two units at 50 and two at 40 form one group of 50 + 50 + 40 = 140. The
  // result is 40, and the remaining unit at 40 is left out.
  std::reverse(runs.begin(), runs.end());
  double sum = 0, groupSum = 0, groupSize = 0;
  for (const auto& r : runs) {
    double left = r.count;
    // Tops up the group the previous run left open. Afterwards either that group is closed or this
    // run is used up, which is why the code below may overwrite the group's sum and size.
    if (groupSize > 0) {
      const double take = std::min(k - groupSize, left);
      groupSum += take * r.price;
      groupSize += take;
      left -= take;
      if (groupSize >= k) {
        if (groupSum > value) sum += groupSum - value;
        groupSum = groupSize = 0;
      }
    }
    // Whole groups within one run all cost k times its price, so they are counted in one step.
    const double full = std::floor(left / k);
    if (full > 0 && k * r.price > value) sum += full * (k * r.price - value);
    left -= full * k;
    if (left > 0) {
      groupSum = left * r.price;
      groupSize = left;
    }
  }
  return sum;
}

class Evaluation {
 public:
  explicit Evaluation(const Cart& cart) : cart_(cart) {
    if (cart.client && cart.client->is_object()) clientId_ = text(*cart.client, "uuid");
    hasClient_ = cart.client.has_value() && cart.client->is_object();
  }

  BonusResult run(const std::vector<Json>& rules) {
    const double T = cart_.itemsTotal();
    std::optional<std::pair<const Json*, double>> spendDiscount;
    const Json* spendGift = nullptr;
    for (const Json& rule : rules) {
      // The threshold matters only to the two spend kinds chosen in this loop; the second loop
      // does not apply it. The tolerance lets a total through that falls short by a rounding
      // error.
      if (!(T + util::kMoneyEps >= num(rule, "minTotal"))) continue;
      const QString kind = text(rule, "kind");
      if (kind == QLatin1String("spend_discount")) {
        const double amount = Bonuses::_off(rule, T);
        // Only the largest spend discount survives, and on a tie the earlier rule stays.
        if (amount > 0 && (!spendDiscount || amount > spendDiscount->second)) spendDiscount = {{&rule, amount}};
      } else if (kind == QLatin1String("spend_gift")) {
        // The gift with the highest threshold reached wins: with gifts at 500 and 1000, a total of
        // 1200 earns the second one only.
        if (!spendGift || num(rule, "minTotal") > num(*spendGift, "minTotal")) spendGift = &rule;
      }
    }
    double D = 0;
    if (spendDiscount) {
      add(*spendDiscount->first, spendDiscount->second);
      D = spendDiscount->second;
    }
    if (spendGift) {
      const double q = num(*spendGift, "giftQty");
      giftOf(*spendGift, q > 0 ? q : 1);
    }
    // Spend rules pass through here again, but amount() returns 0 for them, so they are not
    // counted twice. Percentages of the total are taken from the full T, not from what earlier
    // rules left: 10% and 5% of 1000 add up to 150.
    for (const Json& rule : rules) {
      const double e = util::round2(amount(rule, T));
      if (e > 0) {
        add(rule, e);
        D += e;
      }
    }
    // Discounts of 80 and 50 on a total of 100 are cut to 100 here, while the entries in applied
    // keep their own amounts. The inner max keeps the upper bound from falling below the lower
    // one, which std::clamp requires.
    out_.discount = util::round2(std::clamp(D, 0.0, std::max(0.0, T)));
    out_.gifts = merged();
    return out_;
  }

 private:
  void add(const Json& rule, double discount) {
    out_.applied.push_back({discount, QString(), Bonuses::_named(rule), Bonuses::title(rule)});
  }

  // None when the store could not tell; asked once per evaluation.
  const std::optional<std::pair<int64_t, double>>& history() {
    // The flag is separate because an empty answer is an answer too; without it a store that
    // cannot tell would be asked again for each rule.
    if (!historyAsked_) {
      history_ = Bonuses::history(clientId_);
      historyAsked_ = true;
    }
    return history_;
  }

  // Quantity of the trigger product on the cart and the number it takes.
  std::pair<double, double> trigger(const Json& rule) const {
    // The same product may stand on several lines, so their quantities are added. A needed
    // quantity of zero or less becomes 1, which also keeps product_gift from dividing by zero.
    const QString id = text(rule, "triggerId");
    double q = 0;
    for (const CartLine& l : cart_.lines)
      if (l.productId == id) q += l.qty;
    const double t = num(rule, "triggerQty");
    return {q, t > 0 ? t : 1};
  }

  // Returns the rule's discount before rounding, and 0 for an unknown kind. product_gift also
  // returns 0, but adds its gift to the result on the way.
  double amount(const Json& rule, double T) {
    const QString kind = text(rule, "kind");
    const Scope scope(rule);
    const auto inScope = [&](const CartLine& l) { return scope.covers(l); };
    // Sum and quantity of the lines in scope, weighed ones included.
    const auto sumAndQty = [&] {
      double S = 0, Q = 0;
      for (const CartLine& l : cart_.lines) {
        if (!inScope(l)) continue;
        S += l.sum();
        Q += l.qty;
      }
      return std::pair{S, Q};
    };
    if (kind == QLatin1String("buy_get")) {
      const double b = double(whole(rule, "buyQty")), g = double(whole(rule, "getQty"));
      if (b <= 0 || g <= 0) return 0;
      const auto U = Bonuses::_units(rule, cart_);
      double n = 0;
      for (const auto& u : U) n += u.count;
      // With buyQty 2, getQty 1 and 7 units there are floor(7 / 3) = 2 full sets, so the two
      // cheapest units are free.
      return sumFirst(U, std::min(g * std::floor(n / (b + g)), n));
    }
    if (kind == QLatin1String("nth_discount")) {
      const double k = double(whole(rule, "nth"));
      if (k <= 1) return 0;
      const auto U = Bonuses::_units(rule, cart_);
      double n = 0;
      for (const auto& u : U) n += u.count;
      // Every k-th unit earns the percentage, but it is taken from the cheapest ones: 7 units with
      // k = 3 discount the 2 cheapest.
      return sumFirst(U, std::floor(n / k)) * pctOf(rule);
    }
    if (kind == QLatin1String("qty_discount")) {
      const double minQty = num(rule, "minQty");
      const auto [S, Q] = sumAndQty();
      // Once the quantity is reached, the whole sum in scope is discounted, not just the units
      // above minQty.
      return Q + util::kQtyEps >= minQty && minQty > 0 ? S * pctOf(rule) : 0;
    }
    if (kind == QLatin1String("scope_discount")) return sumAndQty().first * pctOf(rule);
    if (kind == QLatin1String("multi_price")) {
      const double k = double(whole(rule, "nth")), value = num(rule, "value");
      if (k < 2 || value <= 0) return 0;
      return groupsOver(Bonuses::_units(rule, cart_), k, value);
    }
    if (kind == QLatin1String("per_spend")) {
      const double step = num(rule, "minTotal");
      // A total of 2500 with a step of 1000 and value 50 gives 2 × 50 = 100. The small addend
      // keeps a quotient just below a whole number from losing a step.
      return step > 0 ? std::floor(T / step + 0.000001) * num(rule, "value") : 0;
    }
    if (kind == QLatin1String("special_price")) {
      const QString id = text(rule, "scopeId");
      const double value = num(rule, "value");
      double e = 0;
      for (const CartLine& l : cart_.lines)
        if (l.productId == id && l.price > value) e += (l.price - value) * l.qty;
      return e;
    }
    if (kind == QLatin1String("bundle")) return bundle(rule);
    if (kind == QLatin1String("cross_discount")) {
      const auto [q, t] = trigger(rule);
      // The trigger opens the discount once, however many there are, and its own lines are left
      // out below even when they are in scope.
      if (!(q + util::kQtyEps >= t)) return 0;
      const QString id = text(rule, "triggerId");
      double sum = 0;
      for (const CartLine& l : cart_.lines)
        if (l.productId != id && inScope(l)) sum += l.sum();
      return sum * pctOf(rule);
    }
    if (kind == QLatin1String("first_purchase")) {
      // Without a client the store is not asked, and without a known history no discount is given.
      if (!hasClient_ || !history()) return 0;
      return history()->first < 1 ? Bonuses::_off(rule, T) : 0;
    }
    if (kind == QLatin1String("loyal_nth")) {
      const int64_t k = whole(rule, "nth");
      if (!hasClient_ || k <= 1 || !history()) return 0;
      // The count holds earlier purchases and the added 1 stands for this one: with k = 5, a
      // client with 4 purchases gets the discount now.
      return (history()->first + 1) % k == 0 ? Bonuses::_off(rule, T) : 0;
    }
    if (kind == QLatin1String("vip")) {
      if (!hasClient_ || !history()) return 0;
      return history()->second + util::kMoneyEps >= num(rule, "minTotal") ? Bonuses::_off(rule, T) : 0;
    }
    if (kind == QLatin1String("product_gift")) {
      const auto [q, t] = trigger(rule);
      const Json& repeat = member(rule, "repeat");
      // Only an explicit false limits the rule to one set. With a trigger quantity of 2 and 5 on
      // the cart, a repeating rule gives 2 sets and the other gives 1.
      const double sets = repeat.is_boolean() && !repeat.get<bool>() ? (q + util::kQtyEps >= t ? 1 : 0)
                                                                     : std::floor((q + util::kQtyEps) / t);
      const double g = num(rule, "giftQty");
      giftOf(rule, sets * (g > 0 ? g : 1));
    }
    return 0;
  }

  double bundle(const Json& rule) const {
    const Json& items = member(rule, "items");
    const double value = num(rule, "value");
    if (!items.is_array() || items.size() < 2 || value <= 0) return 0;
    double sets = Bonuses::kNoSets, sum = 0;
    for (const Json& item : items) {
      const QString id = textOf(item);
      double P = 0, qty = 0;
      for (const CartLine& l : cart_.lines) {
        if (l.productId != id) continue;
        P = std::max(P, l.price);
        qty += l.qty;
      }
      // The scarcest item decides how many sets there are, and one missing from the cart makes it
      // 0. Items at 100 and 60 with quantities 2 and 3 and a set price of 130 give 2 × (160 - 130)
      // = 60.
      sets = std::min(sets, std::floor(qty));
      sum += P;
    }
    return sets > 0 && sets < Bonuses::kNoSets && sum > value ? sets * (sum - value) : 0;
  }

  void giftOf(const Json& rule, double qty) {
    if (qty <= 0) return;
    const Rec p = product(text(rule, "giftId"));
    if (!p) return;
    const std::vector<Json> vars = Biz::variations(*p);
    std::optional<Json> var;
    const Json& wanted = member(rule, "giftVariationId");
    if (!wanted.is_null()) {
      const QString id = textOf(wanted);
      for (const Json& v : vars) {
        if (text(v, "id") == id) {
          var = v;
          break;
        }
      }
      // If the wanted variation is not found, the first one stands in. A rule that names none
      // leaves the gift without a variation.
      if (!var && !vars.empty()) var = vars.front();
    }
    const QString productId = text(*p, "uuid");
    const std::optional<QString> variationId = var ? std::optional<QString>(text(*var, "id")) : std::nullopt;
    if (!Biz::sellOos()) {
      if (const auto stock = Biz::stockOf(*p, var ? &*var : nullptr)) {
        // The gift leaves the shelf with what is already sold on this
        // receipt and with the gifts of it given so far.
        double needed = qty;
        for (const CartLine& l : cart_.lines)
          if (l.productId == productId && (!variationId || l.variationId == variationId)) needed += l.qty;
        for (const BonusGift& g : out_.gifts)
          if (g.productId == productId && (!variationId || g.variationId == variationId)) needed += g.qty;
        // A gift is given in full or not at all. With 3 in stock, 2 on the receipt and 2 to give,
        // 4 are needed and the rule adds nothing. Earlier rules therefore have first claim on the
        // stock.
        if (*stock + util::kQtyEps < needed) return;
      }
    }
    BonusGift g;
    g.productId = productId;
    g.variationId = variationId;
    g.name = text(*p, "name");
    if (var) g.label = Biz::variationLabel(*var);
    // A variation's own cost goes first, and a null one falls back to the product's.
    g.cost = var && !member(*var, "cost").is_null() ? num(*var, "cost") : num(*p, "cost");
    g.qty = qty;
    out_.gifts.push_back(g);
    out_.applied.push_back({0.0, g.title() + QStringLiteral(" × ") + util::qtyStr(qty), Bonuses::_named(rule),
                            Bonuses::title(rule)});
  }

  std::vector<BonusGift> merged() const {
    std::vector<BonusGift> out;
    // Holds positions in the output rather than pointers, since the vector may move its elements
    // as it grows. The first gift of a key fixes the place, name and cost; later ones only add
    // quantity.
    QHash<QString, size_t> at;
    for (const BonusGift& g : out_.gifts) {
      const QString key = g.productId + QLatin1Char('|') + g.variationId.value_or(QString());
      const auto it = at.find(key);
      if (it == at.end()) {
        at.insert(key, out.size());
        out.push_back(g);
      } else {
        out[*it].qty += g.qty;
      }
    }
    return out;
  }

  // A reference, so the cart has to outlive the evaluation.
  const Cart& cart_;
  QString clientId_;
  bool hasClient_ = false;
  std::optional<std::pair<int64_t, double>> history_;
  bool historyAsked_ = false;
  BonusResult out_;
};

}  // namespace

BonusResult Bonuses::apply(const Cart& cart) {
  if (cart.lines.empty()) return BonusResult::none();
  const bool hasClient = cart.client.has_value() && cart.client->is_object();
  // One reading of the shop clock for the whole evaluation.
  const QDateTime now = ShopClock::now();
  std::vector<Json> active;
  for (Json& rule : all())
    if (activeNow(rule, hasClient, now)) active.push_back(std::move(rule));
  if (active.empty()) return BonusResult::none();
  return Evaluation(cart).run(active);
}

std::optional<std::pair<int64_t, double>> Bonuses::history(const QString& clientId) {
  const qint64 now = async::nowMs();
  History& h = cache();
  // A hit needs the same client and an entry younger than kHistoryTtlMs, so the figures can lag
  // behind the store by up to that time.
  if (h.set && h.clientId == clientId && now - h.atMs < kHistoryTtlMs) return std::pair{h.count, h.spent};
  Store* s = openStore();
  const std::optional<ClientStats> stats = s ? s->clientStats(clientId) : std::nullopt;
  if (!stats) return std::nullopt;  // not remembered: the next evaluation asks again
  h = {clientId, now, stats->count, stats->spent, true};
  return std::pair{h.count, h.spent};
}

bool Bonuses::_inScope(const Json& rule, const CartLine& line) { return Scope(rule).covers(line); }

std::vector<Bonuses::Units> Bonuses::_units(const Json& rule, const Cart& cart) {
  // Runs of equal units rather than one entry per unit: a line's quantity
  // is the buyer's to type and can be any size.
  std::vector<Units> out;
  const Scope scope(rule);
  for (const CartLine& l : cart.lines) {
    if (l.fractional || !scope.covers(l)) continue;
    // Only whole units count here: 2.7 becomes 2, and a line below 1 is dropped.
    const double count = std::floor(l.qty);
    if (count >= 1) out.push_back({l.price, count});
  }
  // sumFirst and groupsOver both depend on this rising order. Being stable, the sort keeps lines
  // of equal price in cart order.
  std::stable_sort(out.begin(), out.end(), [](const Units& a, const Units& b) { return a.price < b.price; });
  return out;
}

double Bonuses::_off(const Json& rule, double base) {
  double v = num(rule, "value");
  if (text(rule, "dkind") != QLatin1String("amount")) v = base * std::clamp(v, 0.0, 100.0) / 100;
  // A fixed 1000 on a base of 800 is cut to 800, and a negative value gives 0.
  return util::round2(std::clamp(v, 0.0, std::max(0.0, base)));
}

bool Bonuses::_named(const Json& rule) { return !text(rule, "title").trimmed().isEmpty(); }

// Kept outside the unnamed namespace because bonus_rules.cpp declares and calls it.
void resetBonusHistory() { cache() = History(); }

void Bonuses::install() { Cart::setBonusEngine(&Bonuses::apply); }
