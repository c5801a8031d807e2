/*
 * Builds a sales report for a period of shop time. ask() turns the period into UTC bounds, an
 * offset and an actor; build() puts that question to the store, and fold() turns the answer into
 * rounded totals and breakdowns by method, source, hour, seller and product.
 */
#include "core/sales/report.h"

#include "core/base/answer.h"
#include "core/base/i18n.h"
#include "core/base/iso_time.h"
#include "core/base/shop_clock.h"
#include "core/base/util.h"
#include "core/sales/biz.h"
#include "core/session/session.h"

#include <algorithm>

namespace {

// Year, month, day, hour and minute of t, read as UTC.
QDateTime toMinute(const QDateTime& t) {
  return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute()), Qt::UTC);
}

QString sellerName(Store* store, const QString& id) {
  Rec e = store ? store->get(QString::fromLatin1(records::coll::kEmployees), id) : nullptr;
  const QString name = e ? textOf(member(*e, "name")) : QString();
  return name.isEmpty() ? i18n::t(QStringLiteral("Сотрудник")) : name;
}

}  // namespace

int Report::offsetMinutes(const QDateTime& instantUtc) {
  // Both times are relabelled as UTC, so their difference is the shop's offset: 09:00 UTC shown as
  // 14:00 on the wall gives 300, shown as 03:30 gives -330. Dropping the seconds keeps it in whole
  // minutes.
  const qint64 secs = toMinute(instantUtc).secsTo(toMinute(ShopClock::wall(instantUtc)));
  return int(secs / 60);
}

Report::Ask Report::ask(const QDateTime& from, const QDateTime& to) {
  // The single offset sent for the whole period is the one in force at its start.
  const QDateTime fromUtc = ShopClock::toUtc(from);
  return Ask{iso::format(fromUtc), iso::format(ShopClock::toUtc(to)), offsetMinutes(fromUtc), Biz::ordersActor()};
}

Report Report::build(const QDateTime& from, const QDateTime& to) { return build(from, to, ask(from, to)); }

// Only ask reaches the store; from and to are just recorded in the report, so ask must have been
// made from the same period.
Report Report::build(const QDateTime& from, const QDateTime& to, const Ask& ask) {
  Store* store = Biz::s();
  const std::optional<StoreReport> got =
      store ? answerOf(store->report(ask.actor, ask.fromUtc, ask.offset, ask.toUtc)) : std::nullopt;
  // No store and no answer end alike: failed is set, which tells this report from one of a period
  // without sales.
  if (!got) {
    Report r;
    r.from = from;
    r.to = to;
    r.failed = true;
    return r;
  }
  return fold(from, to, *got);
}

Report Report::fold(const QDateTime& from, const QDateTime& to, const StoreReport& r) {
  Report out;
  out.from = from;
  out.to = to;
  out.count = r.count;
  out.revenue = util::round2(r.revenue);
  out.discount = util::round2(r.discount);
  out.unpaid = util::round2(r.unpaid);
  out.canceled = r.canceled;
  for (auto it = r.byMethod.begin(); it != r.byMethod.end(); ++it) {
    auto slot = std::find_if(out.byMethod.begin(), out.byMethod.end(),
                             [&](const auto& m) { return m.first == it.key(); });
    // insert returns the new element's position, needed because growing the vector can invalidate
    // slot. Methods keep the order they first appear in.
    if (slot == out.byMethod.end()) slot = out.byMethod.insert(out.byMethod.end(), {it.key(), 0.0});
    slot->second = util::round2(slot->second + it.value());
  }
  for (auto it = r.bySource.begin(); it != r.bySource.end(); ++it) {
    // Source keys that share a label add up under it.
    double& sum = out.bySource[Biz::sourceLabel(it.key())];
    sum = util::round2(sum + it.value());
  }
  for (auto it = r.byHour.begin(); it != r.byHour.end(); ++it)
    out.byHour[int(util::toI(it.key()))] = util::round2(it.value());
  Store* store = Biz::s();
  for (auto it = r.byStaff.begin(); it != r.byStaff.end(); ++it) {
    // An empty staff key stands for the owner, filed under "owner".
    const bool owner = it.key().isEmpty();
    const QString key = owner ? QStringLiteral("owner") : it.key();
    Seller& s = out.byStaff[key];
    s.count += it.value().count;
    s.sum = util::round2(s.sum + it.value().sum);
    s.name = owner ? i18n::t(QStringLiteral("Владелец")) : sellerName(store, it.key());
  }
  double cost = 0;
  double withCost = 0;
  for (const ReportItem& item : r.items) {
    // Costs are summed unrounded and rounded once at the end: three of 0.004 give 0.01, where
    // rounding each would give 0.
    cost += item.cost;
    withCost += item.withCost;
    if (item.missing > 0) out.missingCost = true;
    const QString label = item.label.value_or(QString());
    const QString name = label.isEmpty() ? item.name : item.name + QString::fromUtf8(Biz::kSeparator) + label;
    // A line without a variation and one with an empty variation are the
    // same product line: they add up instead of one hiding the other.
    const QString key = item.pid + QLatin1Char('|') + item.vid.value_or(QString());
    auto slot = out.items.find(key);
    if (slot == out.items.end()) {
      // Later items with the same key add to quantity and sum, but the first one's name stays.
      out.items.insert(key, Line{name, item.qty, util::round2(item.sum)});
    } else {
      slot->qty += item.qty;
      slot->sum = util::round2(slot->sum + item.sum);
    }
  }
  out.cost = util::round2(cost);
  // Taken from withCost, not revenue: withCost 120 and cost 80 give 40 even when revenue is 150.
  out.profit = util::round2(withCost - out.cost);
  return out;
}

// A period without sales gives 0 instead of a division by zero.
double Report::avg() const { return count == 0 ? 0.0 : util::round2(revenue / double(count)); }

double Report::method(const QString& key) const {
  for (const auto& m : byMethod)
    if (m.first == key) return m.second;
  // A method that took no money in the period has no entry and reads as 0.
  return 0;
}
