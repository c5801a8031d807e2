// Catalogue, stock, barcode and client rules, and the search entry points.
#include "core/sales/biz.h"

#include "core/base/async.h"
#include "core/base/i18n.h"
#include "core/base/prefs.h"
#include "core/session/session.h"
#include "core/base/shop_clock.h"
#include "core/store/store.h"
#include "core/base/util.h"

#include <QSet>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>

namespace {

namespace p = records::product;
namespace v = records::variation;

const QString kProducts = QString::fromLatin1(records::coll::kProducts);
const QString kClients = QString::fromLatin1(records::coll::kClients);

// isTrue and isFalse are not opposites: a missing field, a null or a number such as 1 is neither.
// So a product without an active flag is still listed by products(), while variations() asks for
// an explicit true.
bool isTrue(const Json& j) { return j.is_boolean() && j.get<bool>(); }
bool isFalse(const Json& j) { return j.is_boolean() && !j.get<bool>(); }

// Keeps ASCII digits alone, so phones typed in different ways compare equal: "+1 (23) 4-5" gives
// "12345". Text without digits gives an empty string, which callers screen out by a minimum
// length.
QString digitsOf(const QString& s) {
  QString out;
  for (QChar c : s)
    if (c >= u'0' && c <= u'9') out.append(c);
  return out;
}

// Units whose quantities may have a fractional part.
const QStringList& fractionalUnits() {
  // Compared with the unit as stored, before translation, so a new entry must be spelled exactly
  // as products carry it.
  static const QStringList units{QStringLiteral("кг"), QStringLiteral("тонна"), QStringLiteral("л"),
                                 QStringLiteral("м"), QStringLiteral("м²")};
  return units;
}

}  // namespace

std::vector<Rec> Biz::products(bool activeOnly) {
  Store* store = s();
  if (!store) return {};
  std::vector<Rec> out;
  // Only an explicit false hides a product; a record with no active flag, or a damaged one, stays
  // in the list.
  for (const Rec& r : store->all(kProducts))
    if (!activeOnly || !isFalse(member(*r, p::kActive))) out.push_back(r);
  // The lower-cased name is worked out once per record and sorted along with it, rather than twice
  // in every comparison. Equal names keep the store's order because the sort is stable.
  std::vector<std::pair<QString, Rec>> keyed;
  keyed.reserve(out.size());
  for (Rec& r : out) keyed.emplace_back(textOf(member(*r, p::kName)).toLower(), std::move(r));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

std::vector<Rec> Biz::categories() {
  Store* store = s();
  if (!store) return {};
  std::vector<Rec> out = store->all(QString::fromLatin1(records::coll::kCategories));
  // The sort number decides first and the name, ignoring case, breaks ties: (1, "b"), (1, "A"),
  // (0, "c") come out as c, A, b. Records equal in both keep the store's order.
  std::stable_sort(out.begin(), out.end(), [](const Rec& a, const Rec& b) {
    const int64_t sa = util::toI(member(*a, "sort"));
    const int64_t sb = util::toI(member(*b, "sort"));
    if (sa != sb) return sa < sb;
    return textOf(member(*a, "name")).toLower() < textOf(member(*b, "name")).toLower();
  });
  return out;
}

// The flag and the list must both be present: with the flag off, a leftover list is ignored.
// Entries that are not objects are dropped. The result holds copies, so changing them does not
// change the product.
std::vector<Json> Biz::variations(const Json& product) {
  std::vector<Json> out;
  const Json& list = member(product, p::kVariations);
  if (!isTrue(member(product, p::kHasVariations)) || !list.is_array()) return out;
  for (const Json& e : list)
    if (e.is_object()) out.push_back(e);
  return out;
}

// A null or blank option leaves no stray separator: options "Red" and "XL" give "Red · XL", "Red"
// alone gives "Red", and none gives an empty string. The separator is not ASCII, hence fromUtf8.
QString Biz::variationLabel(const Json& variation) {
  QStringList parts;
  for (const char* k : {v::kOpt1, v::kOpt2}) {
    const Json& o = member(variation, k);
    if (o.is_null()) continue;
    const QString t = textOf(o).trimmed();
    if (!t.isEmpty()) parts << t;
  }
  return parts.join(QString::fromUtf8(kSeparator));
}

// A variation's own price counts only when it is a number above zero. Anything else, 0 included,
// means it has no price of its own: with a product price of 10, a variation at 0 sells for 10 and
// one at 12 for 12.
double Biz::variationPrice(const Json& product, const Json& variation) {
  const Json& price = member(variation, v::kPrice);
  if (price.is_number() && price.get<double>() > 0) return util::round2(price.get<double>());
  return util::toD(member(product, p::kPrice));
}

// None means that stock is not kept, which differs from a stock of 0. Given a variation, its own
// figure is the answer, with no fallback to the product's.
std::optional<double> Biz::stockOf(const Json& product, const Json* variation) {
  if (variation) return records::stockOf(member(*variation, v::kStock));
  return records::productStock(product);
}

bool Biz::outOfStock(const Json& product, const Json* variation) {
  const auto st = stockOf(product, variation);
  // Goods whose stock is not kept are never out of stock. The margin absorbs floating-point
  // leftovers yet lies below the smallest quantity normQty keeps: 0.00005 counts as out, 0.001 as
  // still in stock.
  return st && *st <= 0.0001;
}

bool Biz::lowStock(const Json& product) { return records::lowStock(product); }

QString Biz::unitLabel(const Json& product) {
  const QString unit = textOf(member(product, p::kUnit)).trimmed();
  return i18n::t(unit.isEmpty() ? QStringLiteral("шт") : unit);
}

bool Biz::fractional(const Json& product) {
  return fractionalUnits().contains(textOf(member(product, p::kUnit)).trimmed());
}

Json Biz::normQty(double q) {
  const double r = util::round3(q);
  if (std::isfinite(r) && r == std::trunc(r) && std::abs(r) < 9.0e15) return Json(int64_t(r));
  return Json(r);
}

// Cost, stock operation and activity entry share one batch, so returning false from any step
// undoes the earlier ones as well. Screens are told through changed() after the batch has
// succeeded, never from inside it.
bool Biz::receive(const Json& product, std::optional<double> cost, const std::optional<QString>& variationId,
                  double qty) {
  Store* store = s();
  if (!store) return false;
  const QString id = textOf(member(product, records::key::kUuid));
  const bool ok = store->batch([&] {
    // Without the canSeeFinance right the cost is passed over silently, and the goods are still
    // received.
    if (cost && App::I().can(QStringLiteral("canSeeFinance"))) {
      // The stored record, not the caller's copy: a stale copy would carry
      // an old stock figure back into the store.
      Rec fresh = store->rawGet(kProducts, id);
      Json copy = fresh ? *fresh : product;
      copy[p::kCost] = util::round2(*cost);
      if (!store->put(kProducts, copy)) return false;
    }
    // Stock that is not kept yet would stay none under a delta: the receipt
    // starts the count at the received quantity instead.
    Rec now = store->rawGet(kProducts, id);
    // Read again after the cost was written, so the choice below rests on the record as it now
    // stands. The caller's copy serves only when the store has none.
    const Json& base = now ? *now : product;
    std::optional<double> before = stockOf(base);
    if (variationId) {
      // The product's own figure must not decide for a variation: that variation's stock may not
      // be kept yet although the product has a total.
      before = std::nullopt;
      for (const Json& var : variations(base))
        if (textOf(member(var, v::kId)) == *variationId) before = stockOf(base, &var);
    }
    const double q = normQty(qty).get<double>();
    // With a known stock of 3, receiving 5 sends a delta of +5; with none kept, it sends an
    // absolute 5. The two arguments after the variation are the delta and the new value, and
    // exactly one of them is filled.
    const Json op = before ? store->stockOp(QString::fromLatin1(records::op::kKindReceive), id, variationId, q,
                                            std::nullopt)
                           : store->stockOp(QString::fromLatin1(records::op::kKindSet), id, variationId,
                                            std::nullopt, q);
    if (op.is_null()) return false;
    return activity(QString::fromLatin1(records::action::kStockReceive), textOf(member(product, p::kName)),
                    QStringLiteral("+") + util::qtyStr(qty));
  });
  if (ok) App::I().changed();
  return ok;
}

// Sets an absolute figure whatever was there before, so unlike receive() it needs no look at the
// current stock. The activity entry tells them apart: "= 5" here, "+5" for a receipt.
bool Biz::setStock(const Json& product, double qty, const std::optional<QString>& variationId) {
  Store* store = s();
  if (!store) return false;
  const bool ok = store->batch([&] {
    const Json op = store->stockOp(QString::fromLatin1(records::op::kKindSet), textOf(member(product, records::key::kUuid)),
                                   variationId, std::nullopt, normQty(qty).get<double>());
    if (op.is_null()) return false;
    return activity(QString::fromLatin1(records::action::kProductEdit), textOf(member(product, p::kName)),
                    QStringLiteral("= ") + util::qtyStr(qty));
  });
  if (ok) App::I().changed();
  return ok;
}

Rec Biz::saveProduct(const Json& map, bool track, double qty) {
  Store* store = s();
  if (!store) return nullptr;
  const Json& uuid = member(map, records::key::kUuid);
  // No uuid, or one the store does not find, means a new product. This choice also governs the
  // defaults, the opening stock and the activity entry below.
  Rec existing = uuid.is_null() ? nullptr : store->get(kProducts, textOf(uuid));
  const bool isNew = !existing;
  Json rec = existing ? *existing
                      : Json{{p::kName, ""},         {p::kDesc, ""},          {p::kPrice, 0},
                             {p::kCost, nullptr},    {p::kOldPrice, nullptr}, {p::kPhoto, nullptr},
                             {p::kPhotos, Json::array()}, {p::kBadge, nullptr}, {p::kBarcode, ""},
                             {p::kUnit, "шт"},       {p::kMinQty, 0},         {p::kCategoryId, nullptr},
                             {p::kActive, true},     {p::kCountInTop, true},  {p::kStock, nullptr},
                             {p::kHasVariations, false}, {p::kAxes, Json::array()}, {p::kVariations, Json::array()}};
  // The caller's fields are laid over the stored record or the defaults, so map may carry just
  // what changed; fields it leaves out survive an edit.
  if (map.is_object())
    for (auto it = map.begin(); it != map.end(); ++it) rec[it.key()] = it.value();
  // For a new product track and qty override any stock figure in map: tracked with 5 starts at 5,
  // untracked is null, meaning not kept. For an existing product both arguments have no effect.
  if (isNew) rec[p::kStock] = track ? normQty(qty) : Json();

  Rec stored;
  const bool ok = store->batch([&] {
    // The operation below takes its uuid from the stored record, because rec may carry none when
    // the product is new.
    stored = store->put(kProducts, rec);
    if (!stored) return false;
    if (isNew && track) {
      // Tells the server the opening stock; the stored figure is already set.
      const Json op{{records::op::kUuid, util::uuid4()},
                    {records::op::kProductId, records::uuidOf(*stored)},
                    {records::op::kSet, normQty(qty)},
                    {records::op::kKind, records::op::kKindSet}};
      if (!store->queueStockOp(op)) return false;
    }
    return activity(QString::fromLatin1(isNew ? records::action::kProductCreate : records::action::kProductEdit),
                    textOf(member(*stored, p::kName)));
  });
  // stored may already be set when a later step fails and the batch is undone, so the batch result
  // decides, not the pointer.
  if (!ok) return nullptr;
  App::I().changed();
  return stored;
}

Rec Biz::byBarcode(const QString& code) {
  Store* store = s();
  const QString c = code.trimmed();
  // A blank code is refused before the lookup, since new products carry an empty barcode by
  // default and an empty string identifies none of them.
  if (!store || c.isEmpty()) return nullptr;
  return store->productByBarcode(c);
}

QString Biz::newBarcode() {
  QSet<QString> used;
  if (Store* store = s())
    for (const Rec& r : store->raw(kProducts)) used.insert(textOf(member(*r, p::kBarcode)));
  for (int i = 0; i < kBarcodeTries; ++i) {
    const int64_t micros = async::nowMs() * 1000;
    // The outer remainder plus 100000 keeps every candidate within 100000..999999, always six
    // digits. If the clock part gives 5000, the first try is 105000 + 100000 = 205000 and the
    // second, a step of 7919 on, is 212919.
    const int64_t candidate = ((micros % 900000) + 100000 + i * kBarcodeStep) % 900000 + 100000;
    const QString text = QString::number(candidate);
    if (!used.contains(text)) return text;
  }
  // A crowded range: fall back to the clock in milliseconds, and still never
  // hand out a code another product (deleted ones included) carries.
  constexpr int64_t kFallbackRange = 100000000;
  // Wraps within 0..99999999 and moves up by one past each taken code. The number is not padded,
  // so it can be shorter than eight digits.
  int64_t fallback = async::nowMs() % kFallbackRange;
  while (used.contains(QString::number(fallback))) fallback = (fallback + 1) % kFallbackRange;
  return QString::number(fallback);
}

namespace {
struct MoreKeys {
  QString category;  // the name the first key was made from
  SearchKeys keys;
};
IdentityMemo<MoreKeys>& moreKeys() {
  static IdentityMemo<MoreKeys> memo;
  return memo;
}
}  // namespace

const SearchKeys& Biz::_more(const Rec& product, const QHash<QString, QString>& categoryNames) {
  const QString category = categoryNames.value(textOf(member(*product, p::kCategoryId)));
  // The slot order matters: 0 is the category's key, 1 the description's, and the refresh below
  // replaces slot 0 alone. Only the first kDescKeyChars characters of a description are
  // searchable.
  MoreKeys& made = moreKeys().get(product, [&](const Json& r) {
    return MoreKeys{category, {Search::keyOf(category), Search::keyOf(textOf(member(r, p::kDesc)).left(kDescKeyChars))}};
  });
  // Only the category's key is made again; the description's stays.
  if (made.category != category) {
    made.category = category;
    made.keys[0] = Search::keyOf(category);
  }
  return made.keys;
}

namespace {

// The sale screen searches the same product list on every keystroke: the
// keys of the last list are kept, ready, and rebuilt only when the list
// changes (another list, or a record replaced by a newer one).
struct Ready {
  // Position i means the same record here, in index and in codes; the searches rely on it.
  // Preparing::install therefore replaces all of them together. There is one slot, so searching
  // two lists in turn lays each out again every time.
  std::vector<Rec> items;
  QHash<QString, QString> names;  // the category names the index was laid out with
  std::shared_ptr<const Search::Index> index;
  Search::Runs codes;  // lower-cased own and variation barcodes
};
Ready& ready() {
  static Ready r;
  return r;
}

QHash<QString, QString> categoryNames() {
  QHash<QString, QString> names;
  if (Store* store = Biz::s())
    for (const Rec& c : store->all(QString::fromLatin1(records::coll::kCategories)))
      names.insert(textOf(member(*c, records::key::kUuid)), textOf(member(*c, "name")));
  return names;
}

// Compares which record objects are listed, not their contents, so it stays cheap for a long list.
// The same records in another order count as a different list, because the index goes by position.
bool sameList(const std::vector<Rec>& a, const std::vector<Rec>& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const Rec& x, const Rec& y) { return x.get() == y.get(); });
}

// Lays the keys of one list out item by item.
struct Preparing {
  std::vector<Rec> items;
  Search::IndexBuilder index;
  Search::Runs codes;
  size_t done = 0;
  Preparing(std::vector<Rec> list) : items(std::move(list)) {}
  // Room for the whole list made at once, not grown (and copied) item by item.
  void expect() {
    index.expect(items.size());
    codes.expect(items.size());
    Search::expectNameKeys(items.size());
    moreKeys().reserve(items.size());
  }
  // Does one record per call and returns false once none is left, so the caller can stop between
  // any two. Each call adds exactly one entry to index and one to codes, even for a product
  // without a barcode; skipping one would shift every later position.
  bool step(const QHash<QString, QString>& names) {
    if (done >= items.size()) return false;
    const Rec& rec = items[done++];
    index.add({&Search::nameKey(rec), &Biz::_more(rec, names)});
    QStringList codes{textOf(member(*rec, p::kBarcode)).toLower()};
    for (const Json& var : Biz::variations(*rec)) codes << textOf(member(var, v::kBarcode)).toLower();
    this->codes.add(codes);
    return true;
  }
  // Moves the finished work into the shared slot and leaves this object spent, so it is called
  // once, after step() has returned false.
  void install(QHash<QString, QString> names) {
    Ready& r = ready();
    r.items = std::move(items);
    r.names = std::move(names);
    r.index = index.finish();
    r.codes = std::move(codes);
  }
};

// The names count too: renaming a category leaves the product records as they were, yet changes
// the keys made from it.
bool isReady(const std::vector<Rec>& items, const QHash<QString, QString>& names) {
  return sameList(ready().items, items) && ready().names == names;
}

void prepare(const std::vector<Rec>& items, const QHash<QString, QString>& names) {
  if (isReady(items, names)) return;
  Preparing p(items);
  p.expect();
  while (p.step(names)) {
  }
  p.install(names);
}

}  // namespace

std::vector<Rec> Biz::findProducts(const std::vector<Rec>& items, const QString& query) {
  const QString q = query.trimmed();
  if (q.isEmpty()) return items;
  // Must come before ready() is read: it makes the kept index match items, so that i in the test
  // below points at the same product in both. A product can match through its barcodes even when
  // its name does not.
  prepare(items, categoryNames());
  const Ready& r = ready();
  const std::vector<int8_t> inCodes = r.codes.places(q.toLower());
  auto test = [&](size_t i) { return inCodes[i] >= 0; };
  return Search::pickIndexed(items, *r.index, q, test);
}

Search::Ranked Biz::rankProducts(const std::vector<Rec>& items, const QString& query) {
  const QString q = query.trimmed();
  if (q.isEmpty()) {
    std::vector<Search::Hit> all(items.size());
    // Every hit gets the same rank, so a blank query shows the items in their given order.
    for (size_t i = 0; i < all.size(); ++i) all[i] = {0, i};
    return Search::Ranked(std::move(all));
  }
  prepare(items, categoryNames());
  const Ready& r = ready();
  const std::vector<int8_t> inCodes = r.codes.places(q.toLower());
  auto test = [&](size_t i) { return inCodes[i] >= 0; };
  return Search::rankIndexed(items, *r.index, q, test);
}

QCoro::Task<void> Biz::prepareSearch(std::weak_ptr<Store> opened, std::vector<Rec> items) {
  // Every record's search keys (name, category, description) and the list's
  // index cost far more than one slice of the loop, so they are worked out
  // a few milliseconds at a time on idle. When the catalogue changed
  // meanwhile, the list is left for the first search to lay out again; the
  // keys of unchanged records are kept per record and stay ready.
  std::vector<Rec> stored;
  QHash<QString, QString> names;
  Preparing work(std::move(items));
  for (bool first = true;; first = false) {
    // Sleeping first keeps the work out of the caller's turn and gives the loop a turn between
    // slices. The store may be closed or switched during any pause, so it is checked after each
    // one.
    co_await async::sleep(kSearchPause);
    // Locked for one pass only and let go before the next sleep, so a waiting preparation does not
    // keep a closed shop's store alive.
    const std::shared_ptr<Store> store = opened.lock();
    if (!store || store->isClosed() || store.get() != s()) co_return;
    if (first) {
      // A snapshot of the raw list, compared at the end to notice changes made during the pauses;
      // items itself may be a filtered or sorted selection.
      stored = store->raw(kProducts);
      names = categoryNames();
      work.expect();
      Search::expectMatches(work.items.size());
      continue;  // a slice of its own
    }
    // A batch of records first, whatever the clock says: a machine that
    // takes the processor away mid-slice still sees the work go on.
    const qint64 until = async::nowMs() + kSearchSliceMs;
    bool more = true;
    do {
      for (int i = 0; i < kSearchSliceRecords && more; ++i) more = work.step(names);
    } while (more && async::nowMs() < until);
    if (more) continue;
    // Laid out from the catalogue and categories as they still are.
    if (sameList(store->raw(kProducts), stored) && categoryNames() == names && !isReady(work.items, names))
      work.install(std::move(names));
    co_return;
  }
}

std::vector<Rec> Biz::findClients(const std::vector<Rec>& list, const QString& query) {
  const QString q = query.trimmed();
  if (q.isEmpty()) return list;
  const QString digits = digitsOf(q);
  auto test = [&](const Json& client) {
    // Fewer than three digits would match far too many phones, so such a query goes by name alone.
    // The digits may stand anywhere in the number.
    return digits.size() >= 3 && digitsOf(textOf(member(client, "phone"))).contains(digits);
  };
  return Search::pick(list, q, test);
}

std::shared_ptr<const Biz::ClientIndex> Biz::indexClients(std::vector<Rec> list) {
  auto out = std::make_shared<ClientIndex>();
  Search::IndexBuilder names;
  for (const Rec& c : list) {
    // One name entry and one phone entry per client, in list order, keep positions aligned for
    // findClients.
    names.add({&Search::nameKey(c), nullptr});
    out->phones.add({digitsOf(textOf(member(*c, "phone")))});
  }
  out->names = names.finish();
  out->list = std::move(list);
  return out;
}

std::vector<Rec> Biz::findClients(const ClientIndex& index, const QString& query) {
  const QString q = query.trimmed();
  if (q.isEmpty()) return index.list;
  const QString digits = digitsOf(q);
  std::vector<int8_t> inPhones;
  if (digits.size() >= 3) inPhones = index.phones.places(digits);
  // An empty inPhones means the query had too few digits and phones were not searched; it must be
  // tested before indexing.
  auto test = [&](size_t i) { return !inPhones.empty() && inPhones[i] >= 0; };
  return Search::pickIndexed(index.list, *index.names, q, test);
}

// Drops the country or trunk prefix so that differently written numbers meet: 123456789012 gives
// 456789012. Nine digits or fewer stay whole.
QString Biz::tail9(const QString& phone) {
  const QString d = digitsOf(phone);
  return d.size() >= 10 ? d.right(9) : d;
}

Rec Biz::clientByPhone(const QString& phone) {
  Store* store = s();
  const QString t = tail9(phone);
  // Five digits or fewer are too little to identify anyone, so they match no client. Stored phones
  // are cut the same way below; of several matches the first in store order wins.
  if (!store || t.size() <= 5) return nullptr;
  for (const Rec& c : store->all(kClients)) {
    const QString d = digitsOf(textOf(member(*c, "phone")));
    if ((d.size() > 9 ? d.right(9) : d) == t) return c;
  }
  return nullptr;
}

Rec Biz::ensureClient(const QString& name, const QString& phone) {
  // A known phone returns its client unchanged, and the name given is ignored. A phone too short
  // for clientByPhone finds nobody, so a new client is made.
  if (Rec known = clientByPhone(phone)) return known;
  Store* store = s();
  if (!store) return nullptr;
  Rec stored;
  const bool ok = store->batch([&] {
    const Json rec{{"name", name.trimmed()}, {"phone", phone.trimmed()}, {"note", ""}, {"forbidSale", false}};
    stored = store->put(kClients, rec);
    return stored && activity(QString::fromLatin1(records::action::kClientCreate), name.trimmed());
  });
  return ok ? stored : nullptr;
}

std::optional<double> Biz::clientDebt(const QString& clientUuid) {
  Store* store = s();
  if (!store) return std::nullopt;
  const std::optional<ClientStats> stats = store->clientStats(clientUuid);
  // A failed read stays none rather than 0, so that callers can tell it from a client who owes
  // nothing.
  if (!stats) return std::nullopt;
  return stats->debt;
}

bool Biz::orderEditOn() { return Prefs::getBool(QStringLiteral("orderEdit")).value_or(false); }
bool Biz::sellOos() { return Prefs::getBool(QStringLiteral("sellOos")).value_or(false); }
bool Biz::showStock() { return Prefs::getBool(QStringLiteral("showStock")).value_or(true); }

bool Biz::addExpense(const QString& title, double amount) {
  Store* store = s();
  if (!store) return false;
  // The day is the shop clock's, not the device's, so an expense near midnight falls on the shop's
  // own date.
  const QDate today = ShopClock::now().date();
  const QString spentAt = QString::number(today.year()) + QLatin1Char('-') + util::two(today.month()) +
                          QLatin1Char('-') + util::two(today.day());
  const Json rec{{"title", title.trimmed()},
                 {"amount", util::round2(amount)},
                 {"category", ""},
                 {"spentAt", spentAt},
                 {"note", ""}};
  if (!store->put(QString::fromLatin1(records::coll::kExpenses), rec)) return false;
  App::I().changed();
  return true;
}
