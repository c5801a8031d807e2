/*
 * Keeps the till's shifts as records in the store and works out a shift's figures from orders,
 * operations and expenses. No open shift is remembered here: current() finds it in the records
 * each time and settles duplicates, so opening and closing both begin with it. Closing gives the
 * record an end time, takes the summary for exactly that span and stores both together with the
 * counted cash. The cash left at closing becomes the default opening amount of the next shift.
 * Without a store nothing is written, and callers get null, none, an empty list or 0.
 */
#include "core/sales/shifts.h"

#include "core/sales/biz.h"
#include "core/base/iso_time.h"
#include "core/session/session.h"
#include "core/store/store.h"
#include "core/base/util.h"

#include <algorithm>

namespace {

const QString kShifts = QString::fromLatin1(records::coll::kShifts);

// Gives none both for null and for text that does not parse, so callers have one case to handle
// for a time they cannot use.
std::optional<QDateTime> instant(const Json& v) {
  if (v.is_null()) return std::nullopt;
  const auto parts = iso::parse(textOf(v));
  if (!parts) return std::nullopt;
  return parts->asUtc();
}

bool isOpen(const Json& shift) { return member(shift, "closedAt").is_null(); }

QString openedAt(const Rec& r) { return textOf(member(*r, "openedAt")); }

// Rounds at every step rather than once at the end, so binary fraction errors cannot build up over
// the many sums of a long shift.
void add(double& to, double amount) { to = util::round2(to + amount); }

}  // namespace

Json ShiftSummary::toJson() const {
  return Json{{"salesCount", salesCount}, {"sales", sales},       {"cash", cash},
              {"card", card},             {"online", online},     {"unpaid", unpaid},
              {"canceled", canceled},     {"debtGiven", debtGiven}, {"debtRepaid", debtRepaid},
              {"expenses", expenses},     {"opening", opening},   {"expectedCash", expectedCash}};
}

Store* Shifts::s() { return Biz::s(); }

std::pair<QString, QString> Shifts::_who() {
  const App& app = App::I();
  // A staff session without a uuid gives an empty id, not "owner".
  const QString id = app.isStaff() ? app.employeeUuid().value_or(QString()) : QStringLiteral("owner");
  return {id, app.actorName()};
}

// More than a read: when several shifts are open, this call also writes to the store.
Rec Shifts::current() {
  Store* store = s();
  if (!store) return nullptr;
  std::vector<Rec> open;
  for (const Rec& r : store->all(kShifts))
    if (isOpen(*r)) open.push_back(r);
  if (open.empty()) return nullptr;
  // Times are compared as text, which follows real time only while all of them are written in the
  // same form and zone.
  std::stable_sort(open.begin(), open.end(), [](const Rec& a, const Rec& b) { return openedAt(a) < openedAt(b); });
  // Two tills may each have opened one while offline; the earliest wins.
  for (size_t i = 1; i < open.size(); ++i) {
    Rec stored = store->rawGet(kShifts, records::uuidOf(*open[i]));
    if (!stored) continue;
    // The mark goes on a copy put back through the store, because a stored record is shared and
    // never changed in place.
    Json copy = *stored;
    copy[records::key::kDeleted] = true;
    store->put(kShifts, copy);
  }
  return open.front();
}

void Shifts::ensureOpen() {
  if (!current()) open();
}

// Looks for an open shift itself, so a direct caller cannot create a second one. An opening amount
// of 0 is taken as given; only a missing one falls back to lastLeftCash().
Rec Shifts::_open(std::optional<double> openingCash) {
  Store* store = s();
  if (!store) return nullptr;
  if (Rec c = current()) return c;
  const auto [id, name] = _who();
  const Json rec{{"openedAt", store->nowIso()},
                 {"closedAt", nullptr},
                 {"openedBy", name},
                 {"openedById", id},
                 {"openingCash", util::round2(openingCash ? *openingCash : lastLeftCash())},
                 {"note", ""}};
  return store->put(kShifts, rec);
}

Rec Shifts::open(std::optional<double> openingCash) {
  // Returning here keeps changed() for a shift that was really created.
  if (Rec c = current()) return c;
  Rec opened = _open(openingCash);
  if (opened) App::I().changed();
  return opened;
}

std::vector<Rec> Shifts::all() {
  Store* store = s();
  if (!store) return {};
  std::vector<Rec> out = store->all(kShifts);
  std::stable_sort(out.begin(), out.end(), [](const Rec& a, const Rec& b) { return openedAt(a) > openedAt(b); });
  return out;
}

// Only the most recently opened of the closed shifts is asked. The first field that is not null
// wins, so a leftCash of 0 gives 0, while a null leftCash with a countedCash of 500 gives 500.
double Shifts::lastLeftCash() {
  for (const Rec& r : all()) {
    if (isOpen(*r)) continue;
    for (const char* k : {"leftCash", "countedCash", "expectedCash"}) {
      const Json& v = member(*r, k);
      if (!v.is_null()) return util::toD(v);
    }
    return 0;
  }
  return 0;
}

Rec Shifts::close(double counted, double left, const QString& uuid) {
  Store* store = s();
  if (!store) return nullptr;
  Rec shift = current();
  if (!shift) return nullptr;
  if (!uuid.isEmpty() && records::uuidOf(*shift) != uuid) return nullptr;
  const QString now = store->nowIso();
  Json closing = *shift;
  // The end time must be set before summary() runs, or the span would have no upper end. The same
  // value is stored below, so the record and its figures agree.
  closing["closedAt"] = now;
  const std::optional<ShiftSummary> figures = summary(closing);
  // Nothing has been written yet, so the shift stays open and closing can be tried again.
  if (!figures) return nullptr;
  const ShiftSummary& sum = *figures;
  const auto [id, name] = _who();
  Json copy = *shift;
  copy["closedAt"] = now;
  copy["closedBy"] = name;
  copy["closedById"] = id;
  copy["countedCash"] = util::round2(counted);
  copy["expectedCash"] = sum.expectedCash;
  copy["leftCash"] = util::round2(left);
  copy["summary"] = sum.toJson();
  copy["note"] = "";
  Rec stored = store->put(kShifts, copy);
  if (stored) App::I().changed();
  return stored;
}

std::optional<ShiftSummary> Shifts::summary(const Json& shift) {
  ShiftSummary out;
  out.opening = util::toD(member(shift, "openingCash"));
  // Set ahead of the early return below: a shift whose start cannot be read still expects its
  // opening amount.
  out.expectedCash = util::round2(out.opening);
  Store* store = s();
  if (!store) return std::nullopt;
  const std::optional<QDateTime> from = instant(member(shift, "openedAt"));
  if (!from) return out;
  const std::optional<QDateTime> to = instant(member(shift, "closedAt"));
  // Both ends belong to the shift.
  auto inShift = [&](const Json& t) {
    const std::optional<QDateTime> at = instant(t);
    if (!at || *at < *from) return false;
    // Without an end time, everything from the start onwards belongs to the shift.
    return !to || !(*at > *to);
  };
  // A shift from 09:00:00 to 18:00:00 reads candidates from 08:57:00 to 18:03:00; inShift() then
  // drops those outside the true span.
  const QString lo = iso::format(from->addSecs(-kMarginSeconds));
  const std::optional<QString> hi = to ? std::optional<QString>(iso::format(to->addSecs(kMarginSeconds))) : std::nullopt;

  namespace o = records::order;
  const auto orders = store->touchedBetween(QString::fromLatin1(records::coll::kOrders), lo, hi);
  const auto operations = store->touchedBetween(QString::fromLatin1(records::coll::kOperations), lo, hi);
  // A failed read must not pass for an empty one, or close() would store zeros as the shift's
  // figures.
  if (!orders || !operations) return std::nullopt;
  for (const Rec& r : *orders) {
    const Json& order = *r;
    if (records::isDeleted(order)) continue;
    const bool live = Biz::counts(order);
    if (inShift(member(order, records::key::kCreatedAt))) {
      if (!live) {
        const QString status = textOf(member(order, o::kStatus));
        if (status == QLatin1String(records::status::kCanceled) || status == QLatin1String(records::status::kReturned))
          ++out.canceled;
        continue;
      }
      const double total = util::toD(member(order, o::kTotal));
      const Json& paidFlag = member(order, o::kPaid);
      // Only a boolean true means paid. An unpaid order of 1000 with 300 prepaid adds 700 to
      // unpaid, while sales below still grows by the full 1000.
      if (!(paidFlag.is_boolean() && paidFlag.get<bool>()))
        add(out.unpaid, total - util::toD(member(order, o::kPrepaid)));
      add(out.sales, total);
      ++out.salesCount;
    }
    if (!live) continue;
    // Each sum counts in the shift it was taken in, whichever shift made the
    // order: what was paid at the sale in the sale's, a part of a debt in
    // the shift it was brought in.
    for (const Json& p : Biz::paymentLog(order)) {
      if (!p.is_object() || !inShift(member(p, records::payment::kAt))) continue;
      const QString method = records::methodOf(member(p, records::payment::kMethod));
      // Any method other than card or online falls to cash, and so raises what the drawer should
      // hold.
      double& money = method == QLatin1String(records::method::kCard)     ? out.card
                      : method == QLatin1String(records::method::kOnline) ? out.online
                                                                          : out.cash;
      add(money, util::toD(member(p, records::payment::kAmount)));
    }
  }

  for (const Rec& r : *operations) {
    if (records::isDeleted(*r) || !inShift(member(*r, records::key::kCreatedAt))) continue;
    const double amount = util::toD(member(*r, "amount"));
    // Every type other than "payment" is counted as debt given.
    if (textOf(member(*r, "type")) == QLatin1String("payment")) add(out.debtRepaid, amount);
    else add(out.debtGiven, amount);
  }
  for (const Rec& r : store->all(QString::fromLatin1(records::coll::kExpenses)))
    if (inShift(member(*r, records::key::kCreatedAt))) add(out.expenses, util::toD(member(*r, "amount")));

  // Only drawer money enters: opening 100, cash 500, repaid debts 50 and expenses 30 give 620.
  // Card, online and newly given debts leave it unchanged.
  out.expectedCash = util::round2(out.opening + out.cash + out.debtRepaid - out.expenses);
  return out;
}
