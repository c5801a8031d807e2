// The sale and the life of an order afterwards: edits, status changes,
// payments of a debt, numbering and the activity log.
#include "core/sales/biz.h"

#include "core/base/i18n.h"
#include "core/base/iso_time.h"
#include "core/session/session.h"
#include "core/sales/shifts.h"
#include "core/base/shop_clock.h"
#include "core/store/store.h"
#include "core/base/util.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

namespace o = records::order;
namespace it = records::item;
namespace st = records::status;

// The hook sits in a function-local static, so it is built on first use and can be set at any
// stage of start-up. The returned reference lets setPromoUse() and sell() share one object.
Biz::PromoUse& promoUseHook() {
  static Biz::PromoUse hook;
  return hook;
}

const QString kOrders = QString::fromLatin1(records::coll::kOrders);
const QString kNotes = QString::fromLatin1(records::coll::kOrderNotes);

// Keeps an empty string as an empty string and turns only a missing value into null;
// nonEmptyOrNull() below turns the empty string into null too.
Json nullable(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(); }
Json nonEmptyOrNull(const QString& v) { return v.isEmpty() ? Json() : Json(v.toStdString()); }

// Strict on purpose of type: a missing field, a null, a number or the text "true" all read as
// unpaid.
bool isPaid(const Json& order) {
  const Json& p = member(order, o::kPaid);
  return p.is_boolean() && p.get<bool>();
}

// The two statuses in which the goods are back with the shop; setStatus() moves stock when an
// order enters or leaves this pair.
bool isGone(const QString& status) {
  return status == QLatin1String(st::kCanceled) || status == QLatin1String(st::kReturned);
}

QString ref(const Json& order) { return QStringLiteral("#") + textOf(member(order, o::kCode)); }

Json paymentEntry(const Json& at, double amount, const QString& method) {
  namespace pay = records::payment;
  return Json{{pay::kAt, at}, {pay::kAmount, amount}, {pay::kMethod, method}};
}

// An order paid this close to its making (or without both moments readable)
// was paid at the sale.
bool paidAtSale(const Json& createdAt, const Json& paidAt) {
  // Without a paid moment there is nothing to compare, so the sale itself is taken as the time of
  // payment.
  if (paidAt.is_null()) return true;
  const auto c = iso::parse(textOf(createdAt));
  const auto p = iso::parse(textOf(paidAt));
  if (!c || !p) return true;
  // The difference is signed, hence the abs: a paid moment slightly before the created one passes
  // as well. The division drops the fraction, so a gap of 59.9 seconds counts as 59.
  return std::abs(c->asUtc().msecsTo(p->asUtc()) / 1000) <= Biz::kPaidAtSaleSeconds;
}

// Narrows free text to the known methods before it is stored on a new order; whatever is not card
// or online becomes cash.
QString knownMethod(const QString& method) {
  if (method == QLatin1String(records::method::kCard) || method == QLatin1String(records::method::kOnline)) return method;
  return QString::fromLatin1(records::method::kCash);
}

// The author's name is copied as text beside the ids, so the note shows the name as it was when
// written.
Json noteRecord(const QString& orderId, const QString& text, const Biz::Actor& a) {
  return Json{{"orderId", orderId},
              {"text", text},
              {"author", App::I().actorName()},
              {o::kActorEmployeeId, nonEmptyOrNull(a.employeeId)},
              {o::kActorOwnerId, a.ownerId}};
}

// The variation of a line, when the line names one: the last entry whose id
// matches, as the product form may leave duplicates behind.
std::optional<Json> variationFor(const Json& product, const std::optional<QString>& vid) {
  if (!vid) return std::nullopt;
  std::optional<Json> found;
  for (const Json& v : Biz::variations(product))
    if (textOf(member(v, records::variation::kId)) == *vid) found = v;
  return found;
}

// No value means the line sells the product itself. Callers also use this to decide whether
// moveStock() should look for a variation.
std::optional<QString> variationIdOf(const Json& item) {
  const Json& v = member(item, it::kVariationId);
  if (v.is_null()) return std::nullopt;
  return textOf(v);
}

// One merged line: key identifies it, item is the first line seen with that key, and qty is the
// running sum, written back into item when grouping ends.
struct Group {
  QString key;
  Json item;
  double qty = 0;
};

// A label made of blanks counts as none, so no separator is left hanging after the name.
QString displayName(const Json& item) {
  const QString label = textOf(member(item, it::kLabel)).trimmed();
  const QString name = textOf(member(item, it::kName));
  return label.isEmpty() ? name : name + QString::fromUtf8(Biz::kSeparator) + label;
}

// Lines grouped by product, variation and price, in order of first
// appearance, quantities added.
std::vector<Group> groupItems(const Json& list, bool positiveOnly) {
  std::vector<Group> out;
  // An order whose items are not a list is treated as having no lines.
  if (!list.is_array()) return out;
  for (const Json& item : list) {
    if (!item.is_object()) continue;
    const double q = util::toD(member(item, it::kQty));
    // Written as a negated comparison so that a NaN quantity is dropped along with zero and
    // negative ones.
    if (positiveOnly && !(q > 0)) continue;
    // Product "p1" without a variation at 10.004 gives "p1||10": the price is rounded to two
    // places first, and 17 digits keep different rounded prices apart.
    const QString key = textOf(member(item, it::kProductId)) + QLatin1Char('|') +
                        variationIdOf(item).value_or(QString()) + QLatin1Char('|') +
                        QString::number(util::round2(util::toD(member(item, it::kPrice))), 'g', 17);
    auto g = std::find_if(out.begin(), out.end(), [&](const Group& x) { return x.key == key; });
    if (g == out.end()) {
      // Name, label and cost come from this first line; later lines with the same key add only
      // their quantity.
      out.push_back({key, item, util::round3(q)});
    } else {
      // Rounding at each step keeps binary remainders from piling up: 0.1 + 0.2 is held as 0.3.
      g->qty = util::round3(g->qty + q);
    }
  }
  for (Group& g : out) g.item[it::kQty] = Biz::normQty(g.qty);
  return out;
}

// The lines and total of a, as those of b: what an edit or a payment was
// computed from.
bool sameLines(const Json& a, const Json& b) {
  // The lists are compared as whole JSON values, so a changed name or a different order of lines
  // also counts as a difference. Only the total has a tolerance.
  return member(a, o::kItems) == member(b, o::kItems) &&
         std::abs(util::toD(member(a, o::kTotal)) - util::toD(member(b, o::kTotal))) < util::kMoneyEps;
}

// The stored order cur was canceled or returned after the user saw it as seen.
bool canceledSince(const Json& cur, const Json& seen) {
  const QString now = textOf(member(cur, o::kStatus));
  // An order that was already canceled when the user opened it is not reported, as its status has
  // not moved since.
  return isGone(now) && now != textOf(member(seen, o::kStatus));
}

// The pointer leads into the given vector and holds only while that vector is left unmodified.
const Group* findGroup(const std::vector<Group>& list, const QString& key) {
  for (const Group& g : list)
    if (g.key == key) return &g;
  return nullptr;
}

}  // namespace

// Replaces the previous hook. An empty one switches the reporting off, because sell() tests the
// hook before calling it.
void Biz::setPromoUse(PromoUse hook) { promoUseHook() = std::move(hook); }

// The single gate to the store for these methods: a closed store looks the same as none. The
// pointer is borrowed, so callers do not free it.
Store* Biz::s() {
  Store* store = App::I().store().get();
  return store && !store->isClosed() ? store : nullptr;
}

// Staff are identified by employeeId, everyone else, co-owners included, by the merchant's id in
// ownerId. One of the two is filled in, depending on the role.
Biz::Actor Biz::actor() {
  const App& app = App::I();
  Actor a;
  if (app.isStaff()) {
    a.employeeId = app.employeeUuid().value_or(QString());
  } else {
    a.ownerId = util::toI(member(app.merchant(), "id"));
  }
  return a;
}

// The employee id decides the wording: without it the owner's word is used, and an employee whose
// name is blank gets the general word for staff.
QString Biz::noteWho(const Actor& a) {
  const QString name = a.employeeId.isEmpty() ? i18n::t(QStringLiteral("Владелец")) : App::I().actorName().trimmed();
  return name.isEmpty() ? i18n::t(QStringLiteral("Сотрудник")) : name;
}

// Returns false when the entry could not be stored. The methods that change orders pass this on
// from inside their batch, so a change that cannot be logged fails as a whole.
bool Biz::activity(const QString& action, const QString& refText, const QString& detail) {
  Store* store = s();
  if (!store) return false;
  const App& app = App::I();
  // Staff is tested first, then co-owner; whoever is neither is logged as the owner.
  const QString role = app.isStaff() ? QStringLiteral("staff")
                       : app.isCoowner() ? QStringLiteral("coowner")
                                         : QStringLiteral("owner");
  const Json rec{{"action", action},
                 {"actor", app.actorName()},
                 {"actorPhone", textOf(member(app.merchant(), "phone"))},
                 {"isStaff", app.isStaff()},
                 {"actorRole", role},
                 {"ref", refText},
                 {"detail", detail}};
  return store->put(QString::fromLatin1(records::coll::kActivity), rec) != nullptr;
}

QString Biz::numberMode() {
  // Held in a local because mode below is a reference into it.
  const Json shop = App::I().shop();
  const Json& mode = member(shop, "order_number_mode");
  // A shop without the setting numbers its orders in one continuous sequence; nextCode() treats
  // every value other than "daily" the same way.
  return mode.is_null() ? QStringLiteral("seq") : textOf(mode);
}

// Takes the highest code in use and adds one, so 41 leads to 42. In daily mode the search starts
// at the shop's midnight. No value means the highest code could not be learned, and sellIn() then
// gives up the sale.
std::optional<int64_t> Biz::nextCode() {
  Store* store = s();
  if (!store) return std::nullopt;
  std::optional<int64_t> top;
  if (numberMode() != QLatin1String("daily")) {
    top = store->maxOrderCode();
  } else {
    // The shop's day, not the device's: the shop's midnight as an instant.
    const QDateTime midnight(ShopClock::now().date(), QTime(0, 0), Qt::UTC);
    // The midnight above is wall time merely labelled UTC, so it still has to be shifted: for a
    // shop five hours ahead, the day starts at 19:00 UTC of the day before.
    top = store->maxOrderCode(iso::format(ShopClock::toUtc(midnight)));
  }
  if (!top) return std::nullopt;
  return *top + 1;
}

bool Biz::holdsStock(const Json& order) { return records::holdsStock(order); }

// Gives the reason a sale may not go ahead, or no value when it may. It is to be asked before
// sell(), which does not repeat these checks. The first reason found wins.
std::optional<QString> Biz::saleBlocked(const Cart& cart, double paid) {
  if (cart.isEmpty()) return i18n::t(QStringLiteral("Корзина пуста"));
  // Without a client this is null and the fields below read as absent: nothing forbids the sale,
  // but there is no phone either, so a sale on credit is refused.
  const Json client = cart.client.value_or(Json());
  const Json& forbid = member(client, "forbidSale");
  if (forbid.is_boolean() && forbid.get<bool>()) return i18n::t(QStringLiteral("Этому клиенту продажа запрещена"));
  const QString phone = textOf(member(client, "phone")).trimmed();
  // With a total of 100, a payment of 100 passes for anyone, while 60 passes only for a client
  // with a phone number. The tolerance keeps a rounding remainder from looking like a debt.
  if (paid + util::kMoneyEps >= cart.total() || !phone.isEmpty()) return std::nullopt;
  return i18n::t(QStringLiteral("Для продажи в долг выберите клиента с номером телефона"));
}

// Records one stock movement: a negative delta takes goods out, a positive one puts them back.
// True also means there was nothing to move, so a deleted or untracked product does not stop the
// sale or edit; false means the operation could not be written.
bool Biz::moveStock(Store& store, const QString& productId, const std::optional<QString>& variationId, bool search,
                    double delta) {
  Rec product = store.rawGet(QString::fromLatin1(records::coll::kProducts), productId);
  if (!product || records::isDeleted(*product)) return true;
  // The lookup confirms that the variation still exists; with search off, the product's own stock
  // is meant.
  const std::optional<Json> variation = search ? variationFor(*product, variationId) : std::nullopt;
  // A variation removed since the line was made: the product's own stock
  // moves, as an operation naming the gone variation would move nothing.
  const std::optional<QString> target = variation ? variationId : std::nullopt;
  const Json& stock = member(variation ? *variation : *product, records::product::kStock);
  // Tracking is judged on the very record whose stock would move, so a tracked variation counts
  // even when the product itself is not tracked.
  if (!records::isTracked(stock)) return true;
  // What is written is the change, not a new stock figure worked out here.
  const Json op = store.stockOp(QString::fromLatin1(records::op::kKindOrder), productId, target,
                                util::round3(delta), std::nullopt);
  return !op.is_null();
}

// The body of a sale, run inside the batch of sell(): it writes the order, its stock movements, a
// note and the log entry. Null at any step makes the batch fail. The two output pointers are
// written only when a promo code gave a discount, so the caller sets them up beforehand.
Rec Biz::sellIn(Store& store, const Cart& cart, const QString& method, double paid, QString* promoCode,
                double* promoSum) {
  App& app = App::I();
  // With shifts switched on, a sale needs an open one. If none is current, one is opened here, and
  // the sale fails when that does not work.
  if (app.shiftsEnabled() && !Shifts::current() && !Shifts::_open(std::nullopt)) return nullptr;

  // One pricing for the whole sale: the engine may answer differently when
  // asked again (a client's history read between two calls).
  const BonusResult bonus = cart.bonus();
  const double total = cart.total(bonus);
  // Paying 100 or more for a total of 100 settles the order and leaves "prepaid" at 0. Paying 60
  // leaves it unpaid with 60 prepaid and no paid moment.
  const bool settled = total <= paid + util::kMoneyEps;
  const QString now = store.nowIso();
  const Actor a = actor();

  // Name, price and cost are copied into the line, so later changes to the product do not alter
  // this order.
  Json items = Json::array();
  for (const CartLine& l : cart.lines) {
    items.push_back(Json{{it::kProductId, l.productId},
                         {it::kVariationId, nullable(l.variationId)},
                         {it::kName, l.name},
                         {it::kLabel, nullable(l.label)},
                         {it::kPrice, util::round2(l.price)},
                         {it::kCost, util::round2(l.cost)},
                         {it::kQty, normQty(l.qty)}});
  }
  const QString giftWord = i18n::t(QStringLiteral("подарок"));
  // Gifts become ordinary lines at price 0 but keep their real cost, so the order still shows what
  // they cost the shop. The gift word is added to the label, or stands alone when there is none.
  for (const BonusGift& g : bonus.gifts) {
    const QString label =
        g.label && !g.label->isEmpty() ? *g.label + QString::fromUtf8(kSeparator) + giftWord : giftWord;
    items.push_back(Json{{it::kProductId, g.productId},
                         {it::kVariationId, nullable(g.variationId)},
                         {it::kName, g.name},
                         {it::kLabel, label},
                         {it::kPrice, 0},
                         {it::kCost, util::round2(g.cost)},
                         {it::kQty, normQty(g.qty)}});
  }

  const Json client = cart.client.value_or(Json());
  const Json& clientUuid = member(client, records::key::kUuid);
  const QString clientName =
      cart.client ? textOf(member(client, "name")) : i18n::t(QStringLiteral("Покупатель"));
  // A code guessed without the codes already given could repeat one.
  const std::optional<int64_t> code = nextCode();
  // The number is taken within the same batch that stores the order; without one, nothing is
  // written.
  if (!code) return nullptr;
  // A counter sale is born finished: its status is done from the start, even when part of the sum
  // is still owed. Status and payment are separate facts.
  Json order{{o::kCode, *code},
             {o::kClientId, clientUuid.is_null() ? Json() : Json(textOfStd(clientUuid))},
             {o::kClientName, clientName},
             {o::kClientPhone, textOf(member(client, "phone"))},
             {o::kAddress, ""},
             {o::kDeliveryAt, nullptr},
             {o::kDeliveryFee, 0},
             {o::kDiscount, util::round2(cart.discount(bonus))},
             {o::kItems, items},
             {o::kItemsTotal, cart.itemsTotal()},
             {o::kTotal, total},
             {o::kStatus, st::kDone},
             {o::kDoneAt, now},
             {o::kSource, records::source::kOffline},
             {o::kPaymentMethod, knownMethod(method)},
             {o::kPrepaid, settled ? 0.0 : util::round2(paid)},
             {o::kPaid, settled},
             {o::kPaidAt, settled ? Json(now.toStdString()) : Json()},
             {o::kPhoto, nullptr},
             {o::kPhotos, Json::array()},
             {o::kComment, ""},
             {o::kActorEmployeeId, nonEmptyOrNull(a.employeeId)},
             {o::kActorOwnerId, a.ownerId},
             // Made and paid at one moment: the store then finds the sale by
             // its created time alone.
             {records::key::kCreatedAt, now.toStdString()}};
  // From here on the stored record is used, as its id links the note to the order and is returned
  // to the caller.
  Rec stored = store.put(kOrders, order);
  if (!stored) return nullptr;

  // Cart lines first, gifts after them: the stock queue keeps that order.
  for (const CartLine& l : cart.lines)
    if (!moveStock(store, l.productId, l.variationId, l.variationId.has_value(), -util::round3(l.qty))) return nullptr;
  for (const BonusGift& g : bonus.gifts)
    if (!moveStock(store, g.productId, g.variationId, g.variationId.has_value(), -util::round3(g.qty))) return nullptr;

  QStringList lines;
  lines << i18n::plain(QStringLiteral("Оформил: {name}"), Json{{"name", noteWho(a)}});
  // The cart's own discount, from a promo code or a manual one. Discounts given by bonuses are
  // listed separately further down.
  const double base = cart.baseDiscount();
  // The promo code takes precedence over a manual discount in the note, and one that took nothing
  // off is left out.
  if (cart.promo && base > 0) {
    const Json& promo = *cart.promo;
    // The same number is read by kind: 10 is shown as money for "amount" and as "10%" otherwise.
    const double value = util::toD(member(promo, "value"));
    const QString what = textOf(member(promo, "kind")) == QLatin1String("amount")
                             ? app.m(value)
                             : util::qtyStr(value) + QLatin1Char('%');
    lines << i18n::plain(QStringLiteral("Промокод {code}: {what}, скидка {sum}"),
                         Json{{"code", textOf(member(promo, "code"))}, {"what", what}, {"sum", app.m(base)}});
    *promoCode = textOf(member(promo, "code"));
    *promoSum = base;
  } else if (base > 0) {
    // Without a percentage the discount was a plain sum, so the sum is all there is to show.
    if (!cart.percent) {
      lines << i18n::plain(QStringLiteral("Скидка: {sum}"), Json{{"sum", app.m(base)}});
    } else {
      lines << i18n::plain(QStringLiteral("Скидка {pct}%: {sum}"),
                           Json{{"pct", util::qtyStr(*cart.percent)}, {"sum", app.m(base)}});
    }
  }
  for (const AppliedBonus& b : bonus.applied) {
    // Three wordings: a bonus without a gift shows the money taken off, a named one shows its
    // gift, and an unnamed gift bonus shows just its title.
    if (b.gift.isEmpty()) {
      lines << i18n::plain(QStringLiteral("Бонус «{name}»: скидка {sum}"),
                           Json{{"name", b.title}, {"sum", app.m(b.discount)}});
    } else if (b.named) {
      lines << i18n::plain(QStringLiteral("Бонус «{name}»: подарок {gift}"), Json{{"name", b.title}, {"gift", b.gift}});
    } else {
      lines << i18n::plain(QStringLiteral("Бонус: {name}"), Json{{"name", b.title}});
    }
  }
  const QString orderId = records::uuidOf(*stored);
  // The note belongs to the sale: failing to store it fails the batch, order and stock movements
  // included.
  if (!store.put(kNotes, noteRecord(orderId, lines.join(QLatin1Char('\n')), a))) return nullptr;
  if (!activity(QString::fromLatin1(records::action::kOrderCreate), ref(*stored))) return nullptr;
  return stored;
}

// Wraps sellIn() in one batch, then does what must wait for its success: reporting the promo code
// and announcing the change.
Rec Biz::sell(const Cart& cart, const QString& method, double paid) {
  Store* store = s();
  if (!store) return nullptr;
  Rec stored;
  QString promoCode;
  double promoSum = 0;
  const bool ok = store->batch([&] {
    stored = sellIn(*store, cart, method, paid, &promoCode, &promoSum);
    return stored != nullptr;
  });
  if (!ok) return nullptr;
  // The promo-code use lives in the preferences, outside the store's
  // transaction: it is recorded only once the sale is there to stay.
  if (!promoCode.isNull() && promoUseHook()) promoUseHook()(promoCode, records::uuidOf(*stored), promoSum);
  // Announced after the batch has ended, when the new order can be read in its final form.
  App::I().changed();
  return stored;
}

// Replaces the lines of an order. It compares the stored lines with the new ones group by group,
// moves stock by the differences, recomputes the sums and leaves a note. The new list is the full
// one, not a set of additions: a line missing from it is removed.
Biz::OrderWrite Biz::editOrder(const Json& order, const std::vector<Json>& newItems) {
  Store* store = s();
  if (!store) return {Outcome::Failed};
  App& app = App::I();
  Rec stored = store->get(kOrders, records::uuidOf(order));
  if (!stored) return {Outcome::Gone};
  const Json& cur = *stored;
  // The new lines were made from the lines the user saw: when those are not
  // the stored ones any more, writing would undo the other change.
  if (canceledSince(cur, order) || !sameLines(cur, order)) return {Outcome::Stale};
  // Old lines are taken whatever their quantity, new ones only above zero, so setting a line to 0
  // comes out as its removal.
  const std::vector<Group> oldG = groupItems(member(cur, o::kItems), false);
  Json newList = Json::array();
  for (const Json& i : newItems) newList.push_back(i);
  const std::vector<Group> newG = groupItems(newList, true);

  // Old groups first in their order, then the ones that are new; the note lists changes in this
  // sequence. The pointers lead into oldG and newG, which must not be modified until the batch is
  // over.
  std::vector<const Group*> keys;
  for (const Group& g : oldG) keys.push_back(&g);
  for (const Group& g : newG)
    if (!findGroup(oldG, g.key)) keys.push_back(&g);

  // An order that does not hold stock is edited without touching it.
  const bool moves = holdsStock(cur);
  // A batch that found nothing to change also succeeds, so this flag separates Unchanged from
  // Changed.
  bool written = false;
  const bool ok = store->batch([&] {
    QStringList changes;
    for (const Group* k : keys) {
      const Group* was = findGroup(oldG, k->key);
      const Group* now = findGroup(newG, k->key);
      const double a = was ? was->qty : 0;
      const double b = now ? now->qty : 0;
      // The price is part of the key, so a new price shows up as one group gone and another added.
      // Two pieces going from 100 to 90 move stock by +2 and then −2.
      if (std::abs(a - b) < util::kQtyEps) continue;
      const Group& shown = now ? *now : *was;
      const QString name = displayName(shown.item);
      if (!was) {
        changes << i18n::plain(QStringLiteral("+ {name} × {q} по {price}"),
                               Json{{"name", name},
                                    {"q", util::qtyStr(b)},
                                    {"price", util::money(util::toD(member(shown.item, it::kPrice)), app.currency())}});
      } else if (!now) {
        changes << i18n::plain(QStringLiteral("− {name} (было {q})"), Json{{"name", name}, {"q", util::qtyStr(a)}});
      } else {
        changes << i18n::plain(QStringLiteral("{name}: {a} → {b}"),
                               Json{{"name", name}, {"a", util::qtyStr(a)}, {"b", util::qtyStr(b)}});
      }
      if (moves) {
        const std::optional<QString> vid = variationIdOf(shown.item);
        // Selling more takes stock out: going from 2 to 5 gives −(5 − 2) = −3, and going from 5 to
        // 2 puts 3 back.
        if (!moveStock(*store, textOf(member(shown.item, it::kProductId)), vid, vid.has_value(), -(b - a)))
          return false;
      }
    }
    // Leaves before anything is written: no order update, no note, no log entry.
    if (changes.isEmpty()) return true;

    Json items = Json::array();
    double sum = 0;
    for (const Group& g : newG) {
      items.push_back(g.item);
      sum += util::toD(member(g.item, it::kPrice)) * util::toD(member(g.item, it::kQty));
    }
    const double itemsTotal = util::round2(sum);
    // The discount is kept as a sum, not recomputed as a share, and may not exceed the goods: 50
    // off an order cut down to 30 becomes 30.
    const double discount = util::round2(std::clamp(util::toD(member(cur, o::kDiscount)), 0.0, std::max(itemsTotal, 0.0)));
    // The discount applies to goods alone; the delivery fee is added afterwards and is not reduced
    // by it.
    const double total = util::round2(std::max(itemsTotal - discount + util::toD(member(cur, o::kDeliveryFee)), 0.0));
    const double oldTotal = util::toD(member(cur, o::kTotal));

    // Built from the stored record, not from the one the caller holds, so other fields changed
    // meanwhile survive.
    Json copy = cur;
    copy[o::kItems] = items;
    copy[o::kItemsTotal] = itemsTotal;
    copy[o::kDiscount] = discount;
    copy[o::kTotal] = total;
    double refund = 0;
    bool owesMore = false;
    if (isPaid(cur)) {
      // A paid order of 100 that grows to 130 becomes unpaid with 100 prepaid, which leaves 30
      // due.
      if (total > oldTotal + util::kMoneyEps) {
        // The sums taken so far stay where they were taken, though the
        // order is a debt again.
        copy[o::kPaymentLog] = paymentLog(cur);
        copy[o::kPaid] = false;
        copy[o::kPrepaid] = util::round2(oldTotal);
        copy[o::kPaidAt] = nullptr;
        owesMore = true;
      } else if (oldTotal > total + util::kMoneyEps) {
        // A paid order that shrinks stays paid; the difference goes into the note as money to hand
        // back.
        refund = util::round2(oldTotal - total);
      }
    } else {
      const double prepaid = util::toD(member(cur, o::kPrepaid));
      if (total <= prepaid + util::kMoneyEps) {
        // With 80 prepaid and a new total of 60, 20 is to be returned. The log keeps the 80, and
        // paymentLog() of the paid order later adds 60 − 80 = −20 at the new paid moment. When the
        // two are equal the refund is 0 and the note leaves it out.
        refund = util::round2(prepaid - total);
        // Settled by taking nothing: the prepayment stays where it was
        // taken, and the refund is handed back now.
        copy[o::kPaymentLog] = paymentLog(cur);
        copy[o::kPaid] = true;
        copy[o::kPrepaid] = 0;
        copy[o::kPaidAt] = store->nowIso();
      }
    }
    if (!store->put(kOrders, copy)) return false;

    const Actor a = actor();
    QStringList note;
    const QDateTime at = ShopClock::now();
    note << i18n::plain(QStringLiteral("Изменён состав заказа — {who}, {at}"),
                        Json{{"who", noteWho(a)}, {"at", util::dateStr(at) + QLatin1Char(' ') + util::timeStr(at)}});
    note << changes;
    note << i18n::plain(QStringLiteral("Итого: {a} → {b}"), Json{{"a", app.m(oldTotal)}, {"b", app.m(total)}});
    if (owesMore) note << i18n::plain(QStringLiteral("Доплата: {sum}"), Json{{"sum", app.m(total - oldTotal)}});
    if (refund > 0) note << i18n::plain(QStringLiteral("Вернуть покупателю: {sum}"), Json{{"sum", app.m(refund)}});
    if (!store->put(kNotes, noteRecord(records::uuidOf(cur), note.join(QLatin1Char('\n')), a))) return false;
    if (!activity(QString::fromLatin1(records::action::kOrderEdit), ref(cur), changes.join(QStringLiteral("; "))))
      return false;
    // Set last, once the order, the note and the log entry are all written.
    written = true;
    return true;
  });
  if (!ok) return {Outcome::Failed};
  if (!written) return {Outcome::Unchanged};
  app.changed();
  return {Outcome::Changed};
}

// Moves the stock of every line in one direction: +1 returns the goods, −1 takes them again.
// setStatus() calls it from within its own batch, so batches have to nest here.
bool Biz::_restock(const Json& order, int sign) {
  Store* store = s();
  if (!store) return false;
  const Json& list = member(order, o::kItems);
  // No list of lines means no goods to move, which counts as success.
  if (!list.is_array()) return true;
  return store->batch([&] {
    for (const Json& item : list) {
      if (!item.is_object()) continue;
      const std::optional<QString> vid = variationIdOf(item);
      const double q = util::round3(sign * util::toD(member(item, it::kQty)));
      if (!moveStock(*store, textOf(member(item, it::kProductId)), vid, vid.has_value(), q)) return false;
    }
    return true;
  });
}

// Changes the status together with what depends on it: stock when the order enters or leaves the
// canceled and returned pair, and payment when it is completed.
Biz::OrderWrite Biz::setStatus(const Json& order, const QString& status) {
  Store* store = s();
  if (!store) return {Outcome::Failed};
  Rec stored = store->get(kOrders, records::uuidOf(order));
  if (!stored) return {Outcome::Gone};
  const Json& cur = *stored;
  const QString old = textOf(member(cur, o::kStatus));
  // Checked before staleness: if the order already has the wanted status, it does not matter what
  // the user saw.
  if (old == status) return {Outcome::Unchanged};
  // The user chose from the status they saw; another status set meanwhile
  // (a cancel at another till, say) stands until they look again.
  if (old != textOf(member(order, o::kStatus))) return {Outcome::Stale};
  // Both decisions are made on the stored order before the change, as the new status would give
  // different answers.
  const bool giveBack = isGone(status) && holdsStock(cur);
  const Json& held = member(cur, o::kStockHeld);
  // Bringing an order back takes its goods again unless the record says outright that it held
  // none. A missing or non-boolean field does not count as saying so.
  const bool takeAgain = isGone(old) && !isGone(status) && !(held.is_boolean() && !held.get<bool>());
  const bool ok = store->batch([&] {
    Json copy = cur;
    copy[o::kStatus] = status;
    if (status == QLatin1String(st::kDone)) {
      const QString now = store->nowIso();
      // Written each time an order is moved to done, so reopening and completing it again gives a
      // new moment.
      copy[o::kDoneAt] = now;
      if (!isPaid(cur)) {
        // Completing an order settles it: what was owed is taken now, what
        // was paid before stays where it was taken.
        copy[o::kPaymentLog] = paymentLog(cur);
        copy[o::kPaid] = true;
        // Total 100 with 30 prepaid: the log holds the 30 from before, and paymentLog() then puts
        // the other 70 at this moment.
        copy[o::kPrepaid] = 0;
        copy[o::kPaidAt] = now;
      }
    }
    if (!store->put(kOrders, copy)) return false;
    // The items come from cur, and the copy has the same ones, so the same quantities go out and
    // come back.
    if (giveBack && !_restock(cur, +1)) return false;
    if (takeAgain && !_restock(cur, -1)) return false;
    return activity(QString::fromLatin1(records::action::kOrderStatus), ref(cur), status);
  });
  if (!ok) return {Outcome::Failed};
  App::I().changed();
  return {Outcome::Changed};
}

// Lists the sums taken for an order, each with its moment and method. The amounts add up to the
// total for a paid order and to the prepayment for an unpaid one, within the money tolerance. An
// order without a stored log gets one derived from its fields.
Json Biz::paymentLog(const Json& order) {
  const Json& createdAt = member(order, records::key::kCreatedAt);
  const Json& paidAt = member(order, o::kPaidAt);
  const QString method = records::paymentMethodOf(order);
  const double total = util::toD(member(order, o::kTotal));
  const double prepaid = util::toD(member(order, o::kPrepaid));
  const bool paid = isPaid(order);
  Json out = Json::array();
  // Amounts within the tolerance of zero are skipped; the abs lets negative ones through, as they
  // stand for money given back.
  auto add = [&](const Json& at, double amount) {
    amount = util::round2(amount);
    if (std::abs(amount) > util::kMoneyEps) out.push_back(paymentEntry(at, amount, method));
  };
  const Json& log = member(order, o::kPaymentLog);
  if (!log.is_array()) {
    if (!paid) {
      // Unpaid, so only the prepayment was taken, and it is dated to the order's creation.
      add(createdAt, prepaid);
    } else if (paidAtSale(createdAt, paidAt)) {
      // Settled at the sale: one entry for the whole total.
      add(createdAt, total);
    } else {
      // Paid later: a total of 100 with 30 prepaid gives 30 at creation and 70 at the paid moment.
      // With no prepayment the first entry is dropped.
      add(createdAt, prepaid);
      add(paidAt, total - prepaid);
    }
    return out;
  }
  double logged = 0;
  for (const Json& entry : log) {
    // Stored entries are kept exactly as they are; one that is not an object is carried along but
    // adds nothing to the sum.
    out.push_back(entry);
    if (entry.is_object()) logged += util::toD(member(entry, records::payment::kAmount));
  }
  // One closing entry covers what the log does not explain yet. A paid total of 130 with 100
  // logged gives 30 at the paid moment; an unpaid order is measured against its prepayment
  // instead. When the log already matches, nothing is added.
  add(paid && !paidAt.is_null() ? paidAt : createdAt, (paid ? total : prepaid) - logged);
  return out;
}

// Writes one payment onto an order. It opens no batch and does not check for stale data: callers
// wrap it in a batch and pass an amount above zero that the debt can absorb.
bool Biz::payIn(Store& store, const Json& cur, const QString& method, double amount) {
  const double total = util::toD(member(cur, o::kTotal));
  const double prepaid = util::toD(member(cur, o::kPrepaid));
  // Total 100 with 30 prepaid: another 70 settles it and clears "prepaid", while 20 leaves it
  // unpaid with 50 prepaid.
  const bool settled = total <= prepaid + amount + util::kMoneyEps;
  const QString now = store.nowIso();
  // cur stays as it was, because the log below must be built from the state before this payment.
  // Taken from a settled copy, it would already include the sum that is then added.
  Json copy = cur;
  copy[o::kPaid] = settled;
  copy[o::kPrepaid] = settled ? 0.0 : util::round2(prepaid + amount);
  copy[o::kPaidAt] = settled ? Json(now.toStdString()) : Json();
  // A part payment leaves the order's method alone; its own method is kept in its log entry.
  if (settled) copy[o::kPaymentMethod] = method;
  // Settling clears "prepaid": without the log, what was paid before would
  // be counted again as part of this payment, and a part that does not
  // settle would be counted nowhere.
  Json log = paymentLog(cur);
  log.push_back(paymentEntry(Json(now.toStdString()), util::round2(amount), method));
  copy[o::kPaymentLog] = std::move(log);
  if (!store.put(kOrders, copy)) return false;
  return activity(QString::fromLatin1(records::action::kOrderPaid), ref(cur), util::money(amount));
}

// What the client still owes: 0 for paid orders and for those that do not count, and not below 0
// when the prepayment exceeds the total.
double Biz::dueOf(const Json& order) {
  if (isPaid(order) || !counts(order)) return 0;
  return std::max(0.0, util::round2(util::toD(member(order, o::kTotal)) - util::toD(member(order, o::kPrepaid))));
}

// Takes one payment for one order after checking that the order is still the one the user saw. The
// checks run on the stored record, and payIn() writes on top of it.
Biz::OrderWrite Biz::takePayment(const Json& order, const QString& method, double amount) {
  Store* store = s();
  if (!store) return {Outcome::Failed};
  Rec stored = store->get(kOrders, records::uuidOf(order));
  if (!stored) return {Outcome::Gone};
  const Json& cur = *stored;
  // Zero, negative and NaN amounts end here without a write.
  if (!(amount > 0)) return {Outcome::Unchanged};
  // The amount was typed against the debt the user saw. An order canceled,
  // edited or settled meanwhile, or one that now owes less than that amount,
  // is left for the user to look at again.
  if (canceledSince(cur, order) || isPaid(cur) || !sameLines(cur, order) ||
      amount > util::round2(util::toD(member(cur, o::kTotal)) - util::toD(member(cur, o::kPrepaid))) +
                   util::kMoneyEps)
    return {Outcome::Stale};
  if (!store->batch([&] { return payIn(*store, cur, method, amount); })) return {Outcome::Failed};
  App::I().changed();
  return {Outcome::Changed};
}

// Spreads one sum over a client's unpaid orders, oldest first. Returns how much was recorded,
// which may be less than what was given; no value means failure, while 0 means there was nothing
// to pay.
std::optional<double> Biz::collectDebt(const QString& clientId, const QString& method, double amount) {
  Store* store = s();
  if (!store) return std::nullopt;
  if (!(amount > 0)) return 0.0;
  // Read through orders(), so the user's visibility applies: staff limited to their own orders
  // collect for those alone.
  std::optional<std::vector<Rec>> read = orders(kAllRows, clientId, QStringLiteral("unpaid"));
  if (!read) return std::nullopt;
  std::vector<Rec> open = std::move(*read);
  // Creation times are compared as text, which follows time as long as they share one ISO format.
  // The stable sort keeps the store's order for equal times.
  std::stable_sort(open.begin(), open.end(), [](const Rec& a, const Rec& b) {
    return textOf(member(*a, records::key::kCreatedAt)) < textOf(member(*b, records::key::kCreatedAt));
  });
  double remaining = util::round2(amount);
  const bool ok = store->batch([&] {
    for (const Rec& r : open) {
      if (!(remaining > 0)) break;
      const double due = util::round2(util::toD(member(*r, o::kTotal)) - util::toD(member(*r, o::kPrepaid)));
      // A settled remainder takes no money and gets no log entry.
      if (!(due > 0)) continue;
      // 100 against debts of 60 and 70: the first takes 60 and is settled, the second takes the
      // remaining 40 as a part payment.
      const double pay = remaining >= due ? due : remaining;
      // One failed payment fails the batch for all the orders, so the sum is not left half spread.
      if (!payIn(*store, *r, method, pay)) return false;
      remaining = util::round2(remaining - pay);
    }
    return true;
  });
  if (!ok) return std::nullopt;
  // 150 against debts of 130 leaves 20 over and returns 130, so the caller can tell how much was
  // not needed.
  const double recorded = util::round2(util::round2(amount) - remaining);
  if (recorded > 0) App::I().changed();
  return recorded;
}

// Text for the outcomes the user has to be told about. Changed and Unchanged fall to the default
// and give an empty string.
QString Biz::outcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::Gone: return i18n::t(QStringLiteral("Заказ удалён"));
    case Outcome::Stale:
      return i18n::t(QStringLiteral("Заказ изменился, пока было открыто окно. Проверьте его и повторите."));
    case Outcome::Failed: return i18n::t(QStringLiteral("Не удалось сохранить изменения"));
    default: return {};
  }
}
